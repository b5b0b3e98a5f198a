// window_mle.cpp - what a multi-line edit control offers beyond its text:
// the selection, the clipboard, undo, find and replace, lines, word wrap.

#include "platform/window_internal.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace qvx {

namespace {

QPlainTextEdit* editOf(HWND mle) {
    WindowRec* rec = liveWindow(mle);
    if (!rec || rec->type != WindowRec::Type::Control || rec->kind != ControlKind::MultiLineEdit) return nullptr;
    return static_cast<QPlainTextEdit*>(rec->widget);
}

QTextDocument::FindFlags findFlags(bool caseSensitive) {
    return caseSensitive ? QTextDocument::FindCaseSensitively : QTextDocument::FindFlags();
}

int clampPosition(QPlainTextEdit* edit, int position) {
    // The document counts a final paragraph mark that is not text.
    const int last = std::max(0, edit->document()->characterCount() - 1);
    return std::clamp(position, 0, last);
}

}  // namespace

void mleSetWordWrap(HWND mle, bool wrap) {
    if (QPlainTextEdit* edit = editOf(mle))
        edit->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

bool mleWordWrap(HWND mle) {
    QPlainTextEdit* edit = editOf(mle);
    return edit && edit->lineWrapMode() != QPlainTextEdit::NoWrap;
}

void mleSelection(HWND mle, int* anchor, int* cursor) {
    QPlainTextEdit* edit = editOf(mle);
    const QTextCursor c = edit ? edit->textCursor() : QTextCursor();
    if (anchor) *anchor = edit ? c.anchor() : 0;
    if (cursor) *cursor = edit ? c.position() : 0;
}

void mleSetSelection(HWND mle, int anchor, int cursor) {
    QPlainTextEdit* edit = editOf(mle);
    if (!edit) return;
    QTextCursor c = edit->textCursor();
    c.setPosition(clampPosition(edit, anchor));
    c.setPosition(clampPosition(edit, cursor), QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
}

std::string mleSelectedText(HWND mle) {
    QPlainTextEdit* edit = editOf(mle);
    if (!edit) return {};
    // Qt marks line ends in a selection with the paragraph separator.
    QString text = edit->textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text.toStdString();
}

void mleInsert(HWND mle, const std::string& utf8) {
    if (QPlainTextEdit* edit = editOf(mle)) edit->insertPlainText(QString::fromUtf8(utf8));
}

void mleCut(HWND mle) {
    if (QPlainTextEdit* edit = editOf(mle)) edit->cut();
}

void mleCopy(HWND mle) {
    if (QPlainTextEdit* edit = editOf(mle)) edit->copy();
}

void mlePaste(HWND mle) {
    if (QPlainTextEdit* edit = editOf(mle)) edit->paste();
}

void mleClear(HWND mle) {
    QPlainTextEdit* edit = editOf(mle);
    if (!edit) return;
    QTextCursor c = edit->textCursor();
    if (!c.hasSelection()) return;
    c.removeSelectedText();
    edit->setTextCursor(c);
}

void mleUndo(HWND mle) {
    if (QPlainTextEdit* edit = editOf(mle)) edit->undo();
}

bool mleCanUndo(HWND mle) {
    QPlainTextEdit* edit = editOf(mle);
    return edit && edit->document()->isUndoAvailable();
}

void mleResetUndo(HWND mle) {
    if (QPlainTextEdit* edit = editOf(mle)) edit->document()->clearUndoRedoStacks();
}

bool mleFind(HWND mle, const std::string& utf8, bool caseSensitive) {
    QPlainTextEdit* edit = editOf(mle);
    if (!edit || utf8.empty()) return false;
    // From the cursor: a match selected before is passed over.
    const QTextCursor found =
        edit->document()->find(QString::fromUtf8(utf8), edit->textCursor().position(), findFlags(caseSensitive));
    if (found.isNull()) return false;
    edit->setTextCursor(found);
    return true;
}

int mleReplaceAll(HWND mle, const std::string& find, const std::string& replace, bool caseSensitive) {
    QPlainTextEdit* edit = editOf(mle);
    if (!edit || find.empty()) return 0;
    const QString what = QString::fromUtf8(find);
    const QString with = QString::fromUtf8(replace);
    QTextDocument* document = edit->document();
    QTextCursor edits(document);
    edits.beginEditBlock();
    int count = 0;
    int from = edit->textCursor().position();
    QTextCursor last;
    for (;;) {
        QTextCursor found = document->find(what, from, findFlags(caseSensitive));
        if (found.isNull()) break;
        found.insertText(with);  // the replacement is never searched again
        from = found.position();
        last = found;
        ++count;
    }
    edits.endEditBlock();
    if (!last.isNull()) edit->setTextCursor(last);
    return count;
}

int mleLineCount(HWND mle) {
    QPlainTextEdit* edit = editOf(mle);
    return edit ? edit->document()->blockCount() : 0;
}

int mleLineOf(HWND mle, int position) {
    QPlainTextEdit* edit = editOf(mle);
    return edit ? edit->document()->findBlock(clampPosition(edit, position)).blockNumber() : 0;
}

int mleLineStart(HWND mle, int line) {
    QPlainTextEdit* edit = editOf(mle);
    if (!edit) return 0;
    const QTextBlock block = edit->document()->findBlockByNumber(line);
    return block.isValid() ? block.position() : 0;
}

int mleLineLength(HWND mle, int line) {
    QPlainTextEdit* edit = editOf(mle);
    if (!edit) return 0;
    const QTextBlock block = edit->document()->findBlockByNumber(line);
    return block.isValid() ? block.length() - 1 : 0;
}

void mleDeleteLine(HWND mle, int line) {
    QPlainTextEdit* edit = editOf(mle);
    if (!edit) return;
    const QTextBlock block = edit->document()->findBlockByNumber(line);
    if (!block.isValid()) return;
    QTextCursor c(block);
    const QTextBlock next = block.next();
    if (next.isValid()) {
        c.setPosition(next.position(), QTextCursor::KeepAnchor);
    } else {
        // The last line: its text, and the line end before it, so no empty line stays.
        if (block.previous().isValid()) c.setPosition(block.position() - 1);
        c.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    }
    c.removeSelectedText();
    edit->setTextCursor(c);
}

bool clipboardHasText() {
    if (!QApplication::instance()) return false;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->hasText() && !data->text().isEmpty();
}

std::string clipboardText() {
    return QApplication::instance() ? QApplication::clipboard()->text().toStdString() : std::string();
}

void setClipboardText(const std::string& utf8) {
    if (QApplication::instance()) QApplication::clipboard()->setText(QString::fromUtf8(utf8));
}
}  // namespace qvx
