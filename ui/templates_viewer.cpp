// templates_viewer.cpp - the text viewer (9601), as data. Its procedure is
// in viewer.cpp.
//
// Dialog units as in templates.cpp, origin lower left. The viewer is
// sizable: WM_LAYOUT stretches the text over the dialog above the button.
// Its title is set at run time to the name of the file shown.
#include <iterator>

#include "platform/platform.h"
#include "ui/ui.h"

namespace qvx {

namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr int kButtonY = 4, kButtonHeight = 14;
constexpr int kTextY = kButtonY + kButtonHeight + 4;

// The text first, so that it has the focus and the arrow keys scroll it.
const ControlTemplate kViewerControls[] = {
    {ID_VIEWER_TEXT, ControlKind::MultiLineEdit, "", 4, kTextY, kWidth - 8, kHeight - 4 - kTextY, STYLE_READONLY},
    {1, ControlKind::DefaultButton, "~Ok", 8, kButtonY, 40, kButtonHeight},
};

const DialogTemplate kTemplates[] = {
    {DLG_VIEWER, "", 0, 0, kWidth, kHeight, STYLE_SIZABLE, kViewerControls,
     static_cast<int>(std::size(kViewerControls))},
};

}  // namespace

const DialogTemplate* viewerTemplates(int* count) {
    *count = static_cast<int>(std::size(kTemplates));
    return kTemplates;
}
}  // namespace qvx
