#include "ui/ui.h"

const DialogTemplate* messageTemplates(int* count) {
    *count = 0;
    return nullptr;
}
