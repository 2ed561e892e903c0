// Everything of the media-graph platform: base classes, runtime and module entry points.
#pragma once

#include "amalloc.h"
#include "amfilter.h"
#include "combase.h"
#include "graph.h"
#include "interfaces.h"
#include "mtype.h"
#include "posthru.h"
#include "proppage.h"
#include "renbase.h"
#include "source.h"
#include "types.h"
#include "uuids.h"
