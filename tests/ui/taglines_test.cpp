// Tests of the tagline dialogs.
#include <gtest/gtest.h>

#include "ui/ui.h"

using namespace qvx;
