// Tests of templates.
#include <gtest/gtest.h>

#include "reply/reply.h"

using namespace qvx;
