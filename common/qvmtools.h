#pragma once
// The tools: plain helpers shared by both programs.
#include "common/formats/qvmformats.h"
#include "common/qvmtools_text.h"
#include "common/qvmtools_ini.h"
#include "common/qvmtools_sys.h"
