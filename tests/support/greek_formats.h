#pragma once
// The regional formats of a Greek shop's desktop, for tests that read printouts and amounts.
#include "common/formats/qvmformats.h"

namespace kntest {
// Decimal comma, "." thousands, "€" after the amount, d/m/yyyy, hh:nn, πμ/μμ, Greek month and day names.
format_settings greek_formats();
}
