#include "msgbase/msgbase.h"

struct SearchRun {};

void SearchRunDeleter::operator()(SearchRun* run) const { delete run; }
