#include "msgbase/msgbase.h"

HeaderIndex::HeaderIndex() = default;

HeaderIndex::~HeaderIndex() {
    for (std::FILE** f : {&messageFile, &replyFile, &folderFile, &bookmarks.file})
        if (*f) std::fclose(*f);
}
