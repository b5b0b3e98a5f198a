// window_draw.cpp - fonts, colours, text drawing and owner-drawn list
// items.
//
// Colour values:
//   COLOR_UNSET (-1000)  not set: the widget's own palette
//   -17                  window text (what lists and entry fields write with)
//   -47                  window background (what lists and entry fields show)
//   -33 / -32            highlight text / highlight background
//   other negatives      the palette entry of the use (text or background)
//   0..15                classic colour indexes, in this order:
//                          0 white (background)  1 blue       2 red         3 pink
//                          4 green               5 cyan       6 yellow      7 black (neutral)
//                          8 dark grey           9 dark blue 10 dark red   11 dark pink
//                         12 dark green         13 dark cyan 14 brown      15 pale grey
//   16 and up            0xRRGGBB

#include "platform/window_internal.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

#include <cctype>
#include <cstdlib>

namespace qvx {

namespace {

// The position in the table is the colour value itself, so the order must stay as listed above:
// value 9 gives 0x000080. The entries carry no alpha; QColor built from a QRgb ignores it and is
// opaque.
constexpr QRgb kClassicColors[16] = {
    0xFFFFFF, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0x000000,
    0x808080, 0x000080, 0x800000, 0x800080, 0x008000, 0x008080, 0x808000, 0xC0C0C0,
};

// A null or dead window gets the application font, so textWidth and fontHeight still return usable
// numbers for it.
QFont fontOf(HWND window) {
    WindowRec* rec = liveWindow(window);
    return rec ? rec->widget->font() : QApplication::font();
}

// Paints list items through the dialog procedure: WM_MEASUREITEM gives the
// item height, WM_DRAWITEM draws; a procedure that returns 0 gets the plain
// text look.
class OwnerDrawDelegate : public QStyledItemDelegate {
public:
    // The serial is copied while the record is known to be live; alive() compares it later, when
    // control_ may point to freed memory.
    OwnerDrawDelegate(WindowRec* control, QObject* parent)
        : QStyledItemDelegate(parent), control_(control), serial_(control->serial) {}

    // The base class size is taken first, so it remains the height when the procedure answers 0 to
    // WM_MEASUREITEM.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (WindowRec* control = alive()) {
            // The owner draws across the whole width of the list.
            size.setWidth(static_cast<QListWidget*>(control->widget)->viewport()->width());
            MRESULT height = sendMessage(control->dialog, WM_MEASUREITEM, mpFromShorts(control->id, 0), index.row());
            // Only the low 16 bits of the answer count as the height: an answer of 18 makes the
            // row 18 pixels high.
            if (ushortLow(height) > 0) size.setHeight(ushortLow(height));
        }
        return size;
    }

    // The owner gets the first chance to draw. The plain look follows when it returns 0 or when
    // alive() finds no usable control, so a row is painted either way.
    void paint(QPainter* qt, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (WindowRec* control = alive()) {
            auto* list = static_cast<QListWidget*>(control->widget);
            Painter painter{qt, list->viewport()->height(), list->palette()};
            const QRect& r = option.rect;
            // Qt measures y down from the top, the item rectangle up from the bottom. In a
            // viewport 200 high, a row at y 20 with height 16 gets y 200 - 36 = 164. The item and
            // its painter live on this stack frame, so the procedure may use them only while it
            // handles the message.
            OwnerItem item{control, index.row(), bool(option.state & QStyle::State_Selected),
                           WindowRect{r.x(), painter.height - (r.y() + r.height()), r.width(), r.height()}, &painter};
            // Save and restore keep pens, fonts or clips set by the procedure from leaking into
            // the fallback painting or the next row.
            qt->save();
            qt->setFont(list->font());
            MRESULT drawn =
                sendMessage(control->dialog, WM_DRAWITEM, mpFromShorts(control->id, 0), reinterpret_cast<MPARAM>(&item));
            qt->restore();
            if (drawn) return;
        }
        QStyledItemDelegate::paint(qt, option, index);
    }

private:
    // The order of the tests matters: liveWindow must confirm the pointer before the serial is
    // read through it. The serial then rejects a new record at the same address, and the last test
    // stops messages to a dialog that is being destroyed.
    WindowRec* alive() const {
        WindowRec* control = liveWindow(control_);
        return control && control->serial == serial_ && !control->dialog->destroying ? control : nullptr;
    }

    WindowRec* control_;
    std::uint64_t serial_;
};

}  // namespace

QFont defaultDialogFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(10);
    return font;
}

QColor colorFromValue(int value, const QPalette& palette, QPalette::ColorRole role) {
    // Tested before the negative values, because -1000 would otherwise fall through to the palette
    // entry of role. Callers recognise the invalid colour with isValid().
    if (value == COLOR_UNSET) return QColor();
    switch (value) {
    case SYSCLR_WINDOWTEXT: return palette.color(QPalette::Text);
    case SYSCLR_WINDOW: return palette.color(QPalette::Base);
    case SYSCLR_HILITEFOREGROUND: return palette.color(QPalette::HighlightedText);
    case SYSCLR_HILITEBACKGROUND: return palette.color(QPalette::Highlight);
    default: break;
    }
    if (value < 0) return palette.color(role);
    if (value < 16) return QColor(kClassicColors[value]);
    // Values below 16 were taken as indexes above, so 0x00000F is pale grey and not a near-black
    // blue. The mask drops bits above the 24 of the colour.
    return QColor(QRgb(value & 0xFFFFFF));
}

void installOwnerDraw(WindowRec* control) {
    auto* list = static_cast<QListWidget*>(control->widget);
    // A view does not take ownership of its delegate; with the list as parent, Qt deletes the
    // delegate along with it.
    list->setItemDelegate(new OwnerDrawDelegate(control, list));
}

// Fills the background if there is one, then draws a single line of text clipped to rect. With an
// unset background and no DT_ERASERECT, what was painted there before shows through.
void drawText(Painter* painter, const WindowRect& rect, const std::string& utf8, int foreground, int background,
              unsigned flags) {
    if (!painter || !painter->qt) return;
    QPainter* qt = painter->qt;
    const QRect area(rect.x, painter->height - (rect.y + rect.cy), rect.cx, rect.cy);
    QColor back = colorFromValue(background, painter->palette, QPalette::Base);
    if ((flags & DT_ERASERECT) && !back.isValid()) back = painter->palette.color(QPalette::Base);
    if (back.isValid()) qt->fillRect(area, back);
    QColor fore = colorFromValue(foreground, painter->palette, QPalette::Text);
    if (!fore.isValid()) fore = painter->palette.color(QPalette::Text);
    if (flags & DT_HALFTONE) {
        const QColor under = back.isValid() ? back : painter->palette.color(QPalette::Base);
        // Halftone is the average of text and background per channel: black on white gives (0 +
        // 255) / 2 = 127, a mid grey.
        fore = QColor((fore.red() + under.red()) / 2, (fore.green() + under.green()) / 2,
                      (fore.blue() + under.blue()) / 2);
    }

    // DT_CENTER wins when DT_RIGHT is set too; with neither, the text starts at the left.
    int align = (flags & DT_CENTER) ? Qt::AlignHCenter : (flags & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    align |= (flags & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    qt->save();
    qt->setClipRect(area);
    qt->setPen(fore);
    qt->drawText(area, align | Qt::TextSingleLine | Qt::TextExpandTabs, QString::fromUtf8(utf8));
    qt->restore();
}

int textWidth(HWND window, const std::string& utf8) {
    return QFontMetrics(fontOf(window)).horizontalAdvance(QString::fromUtf8(utf8));
}

int fontHeight(HWND window) {
    return QFontMetrics(fontOf(window)).height();
}

void setWindowFont(HWND window, const std::string& font) {
    WindowRec* rec = liveWindow(window);
    if (!rec) return;
    // "<points>.<face>"
    std::size_t dot = font.find('.');
    int points = 0;
    std::string face = font;
    // Splits at the first dot, and only if the string starts with a digit: "12.Courier" gives 12
    // points and "Courier", while "Courier" alone stays whole and gets the default of 10 points.
    if (dot != std::string::npos && dot > 0 && std::isdigit(static_cast<unsigned char>(font[0]))) {
        points = std::atoi(font.substr(0, dot).c_str());
        face = font.substr(dot + 1);
    }
    QFont qt;
    if (face == "System Monospaced")
        qt = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    else if (face == "System Proportional")
        qt = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    else
        qt = QFont(QString::fromStdString(face));
    qt.setPointSize(points > 0 ? points : 10);
    rec->widget->setFont(qt);
}

void setWindowColors(HWND window, int foreground, int background) {
    WindowRec* rec = liveWindow(window);
    if (!rec) return;
    QPalette palette = rec->widget->palette();
    // Both values are resolved before the palette copy is changed, so a foreground of -47 with a
    // background of -17 really swaps the two colours. A value that is unset leaves its roles as
    // they were.
    const QColor fore = colorFromValue(foreground, palette, QPalette::Text);
    const QColor back = colorFromValue(background, palette, QPalette::Base);
    if (fore.isValid()) {
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(role, fore);
    }
    if (back.isValid()) {
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base}) palette.setColor(role, back);
        // Without this, Qt does not paint the Window colour behind a plain child widget.
        rec->widget->setAutoFillBackground(true);
    }
    rec->widget->setPalette(palette);
}
}  // namespace qvx
