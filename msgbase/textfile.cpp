#include "msgbase/msgbase.h"
