// Everything of the stand-in platform's base layer.
#pragma once

#include "debug.h"
#include "format.h"
#include "module.h"
#include "profile.h"
#include "registry.h"
#include "sync.h"
#include "system.h"
#include "types.h"
#include "window.h"
