#pragma once
// The tools: plain helpers shared by both programs.
#include "qvmformats.h"
#include "qvmtools_text.h"
#include "qvmtools_ini.h"
#include "qvmtools_sys.h"
