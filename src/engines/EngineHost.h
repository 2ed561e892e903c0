// What the engines take from the filter core that hosts them.
#pragma once

// Graphics vendor of the primary display: 1 AMD, 2 NVIDIA, 3 Intel, 4 S3, 5 other.
// Defined by the filter core's vendor detection.
int GetVGAType();
