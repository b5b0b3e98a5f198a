#include "ui/ui.h"

const DialogTemplate* conferenceTemplates(int* count) {
    *count = 0;
    return nullptr;
}
