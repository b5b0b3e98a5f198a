// templates.cpp
#include "reply/reply.h"

namespace qvx {}  // namespace qvx
