// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

#include "log_memo.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

// Tells the user's edits from the program's by comparing the document's raw text with FSeen at
// each contentsChanged signal. A difference found while FRecording is set becomes a TEdit on
// FUndo; the program's changes, and Undo and Redo themselves, run inside WithoutRecording, which
// only brings FSeen up to date. The stacks hold plain offsets, so they are emptied whenever lines
// are dropped from the top.
TLogMemo::TLogMemo(QWidget* parent) : QPlainTextEdit(parent) {
  // The document's own undo stack would hold the program's lines too; the pane keeps its own.
  setUndoRedoEnabled(false);
  connect(document(), &QTextDocument::contentsChanged, this, [this] { ContentsChanged(); });
}

template <typename Change>
void TLogMemo::WithoutRecording(Change change) {
  // The flag goes back to true, not to its earlier value, so these calls must not be nested.
  FRecording = false;
  change();
  FRecording = true;
  // Without this the next user edit would be compared with the old text and take the program's
  // change into its undo step.
  FSeen = document()->toRawText();
  FMergeable = false;
}

void TLogMemo::AppendLine(const QString& line) {
  // The user's edits all lie before the end, where their places stay as they are; unless the
  // first line goes to make room, which moves them all.
  if (maximumBlockCount() > 0 && blockCount() >= maximumBlockCount()) {
    FUndo.clear();
    FRedo.clear();
  }
  WithoutRecording([&] { appendPlainText(line); });
}

void TLogMemo::SetLineLimit(int limit) {
  if (limit == maximumBlockCount()) return;
  if (limit > 0 && blockCount() > limit) {
    FUndo.clear();
    FRedo.clear();
  }
  // A negative limit becomes 0, which is no limit.
  WithoutRecording([&] { setMaximumBlockCount(std::max(0, limit)); });
}

void TLogMemo::ClearLog() {
  WithoutRecording([&] { clear(); });
  FUndo.clear();
  FRedo.clear();
}

void TLogMemo::ContentsChanged() {
  if (!FRecording) return;
  const QString now = document()->toRawText();
  const qsizetype shorter = std::min(now.size(), FSeen.size());
  qsizetype head = 0;
  while (head < shorter && now[head] == FSeen[head]) ++head;
  qsizetype tail = 0;
  // Stopping at shorter - head keeps the common end from overlapping the common start: from "aa"
  // to "aaa", head is 2 and tail stays 0, giving "a" added at 2.
  while (tail < shorter - head && now[now.size() - 1 - tail] == FSeen[FSeen.size() - 1 - tail])
    ++tail;
  if (head == now.size() && head == FSeen.size()) return;  // formats only
  // From "abcd" to "abXd", head is 2 and tail 1: at 2, "c" was replaced by "X".
  const TEdit edit{int(head), FSeen.mid(head, FSeen.size() - head - tail),
                   now.mid(head, now.size() - head - tail)};
  FSeen = now;
  // The undone edits' offsets belong to the text before this change.
  FRedo.clear();
  if (!(FMergeable && !FUndo.isEmpty() && Merge(FUndo.last(), edit))) FUndo.append(edit);
  FMergeable = true;
}

// "a" typed at 5, then "b" at 6, become "ab" at 5. An edit that both removed and added text fits
// neither case and stays a step of its own.
bool TLogMemo::Merge(TEdit& last, const TEdit& next) {
  const bool typed = last.removed.isEmpty() && next.removed.isEmpty();
  if (typed && next.position == last.position + last.added.size()) {
    last.added += next.added;
    return true;
  }
  const bool erased = last.added.isEmpty() && next.added.isEmpty();
  if (erased && next.position + next.removed.size() == last.position) {  // Backspace
    last.position = next.position;
    last.removed.prepend(next.removed);
    return true;
  }
  if (erased && next.position == last.position) {  // Delete
    last.removed += next.removed;
    return true;
  }
  return false;
}

void TLogMemo::Replace(int at, int count, const QString& text) {
  WithoutRecording([&] {
    // Raw text has one character per cursor position, paragraph separators included, so the
    // recorded offsets serve as cursor positions.
    QTextCursor cursor(document());
    cursor.setPosition(at);
    cursor.setPosition(at + count, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    setTextCursor(cursor);
  });
}

void TLogMemo::Undo() {
  if (FUndo.isEmpty()) return;
  const TEdit edit = FUndo.takeLast();
  // What the edit added is what now stands at its position; Redo swaps the two texts, so the same
  // TEdit serves both ways.
  Replace(edit.position, int(edit.added.size()), edit.removed);
  FRedo.append(edit);
}

void TLogMemo::Redo() {
  if (FRedo.isEmpty()) return;
  const TEdit edit = FRedo.takeLast();
  Replace(edit.position, int(edit.removed.size()), edit.added);
  FUndo.append(edit);
}

void TLogMemo::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Undo)) {
    Undo();
  } else if (event->matches(QKeySequence::Redo)) {
    Redo();
  } else {
    QPlainTextEdit::keyPressEvent(event);
    return;
  }
  event->accept();
}

QMenu* TLogMemo::CreateContextMenu(const QPoint& position) {
  QMenu* menu = createStandardContextMenu(position);
  const std::pair<const char*, void (TLogMemo::*)()> items[] = {{"edit-undo", &TLogMemo::Undo},
                                                                {"edit-redo", &TLogMemo::Redo}};
  for (const auto& [name, run] : items) {
    auto* action = menu->findChild<QAction*>(QString::fromLatin1(name));
    if (action == nullptr) continue;
    // Cuts the entry off from the document's own undo, which is switched off; its enabled state
    // then has to come from the pane's stacks.
    action->disconnect();
    action->setEnabled(run == &TLogMemo::Undo ? CanUndo() : CanRedo());
    connect(action, &QAction::triggered, this, run);
  }
  // The owner's entries for the pane (QWidget::addAction) follow the standard ones.
  if (!actions().isEmpty()) {
    menu->addSeparator();
    menu->addActions(actions());
  }
  return menu;
}

void TLogMemo::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = CreateContextMenu(event->pos());
  // popup() returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}
