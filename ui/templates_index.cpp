#include "ui/ui.h"

const DialogTemplate* indexTemplates(int* count) {
    *count = 0;
    return nullptr;
}
