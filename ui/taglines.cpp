// taglines.cpp - the tagline selection and steal-tagline dialogs.
#include "ui/ui.h"

namespace qvx {}  // namespace qvx
