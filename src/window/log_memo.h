// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// TLogMemo: the log pane. The program appends its lines and clears them for a new run; the user
// may edit the text too. Only the user's own edits can be undone and redone: the program's lines
// are never on the undo stack, so no Ctrl+Z can take one away.
#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QString>

class QMenu;

class TLogMemo : public QPlainTextEdit {
 public:
  explicit TLogMemo(QWidget* parent = nullptr);

  // The program's own changes: a line at the end, and clearing the pane, which leaves no edit of
  // the user's to undo.
  void AppendLine(const QString& line);
  void ClearLog();
  // Keeps only the last limit lines (0, as at start: all), for runs without an end. The user's
  // edits can no longer be undone once the lines they were in start to go.
  void SetLineLimit(int limit);
  int LineLimit() const { return maximumBlockCount(); }

  // The user's edits, the last one first.
  bool CanUndo() const { return !FUndo.isEmpty(); }
  bool CanRedo() const { return !FRedo.isEmpty(); }
  void Undo();
  void Redo();

  // The pane's context menu, its Undo and Redo working on the user's edits, then the actions
  // added to the pane; the caller owns it.
  QMenu* CreateContextMenu(const QPoint& position);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // One edit: at position, removed was replaced by added.
  struct TEdit {
    int position = 0;
    QString removed;
    QString added;
  };

  // Records what the user changed since the text was last seen.
  void ContentsChanged();
  // Takes the latest change as the program's, or as an undo or redo: nothing is recorded.
  template <typename Change>
  void WithoutRecording(Change change);
  // Replaces the text from at, count characters long, with text; the cursor goes behind it.
  void Replace(int at, int count, const QString& text);
  // A typed character continues the edit before it: Undo takes back the run, as Qt's does.
  static bool Merge(TEdit& last, const TEdit& next);

  QString FSeen;  // the document's raw text as last seen
  QList<TEdit> FUndo;
  QList<TEdit> FRedo;
  bool FRecording = true;
  bool FMergeable = false;  // the last undo step may take the next typed character
};
