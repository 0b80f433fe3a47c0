// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: The KavPing contributors

// The window's message boxes and their place: the box that shows an exception left over by an
// event handler, and centring a window on the screen or over another.
#pragma once

#include <QMessageBox>
#include <QString>

#include <exception>

class QWidget;

namespace kav {

// Whether there is a widget application to show boxes in (a test of the layers below has none).
bool haveWidgetApplication();

// A modal box with one OK button. Its text may come from the network, or from an exception
// quoting a host text: it is shown as it is, never read as rich text.
void showMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text);

// The display of an exception that left an event handler: a message box, and the program goes on.
// Without a widget application (a test of the layers below) the message goes to standard error.
void showExceptionBox(const std::exception& error);

// Moves a window that is about to be shown to the middle of its screen's available area, made
// smaller first where it would not fit there, frame included.
void centreOnScreen(QWidget& window);

// Moves a window that is about to be shown to the middle of owner's window, so that a box can
// be told to belong to it.
void centreOver(QWidget& window, const QWidget& owner);

}  // namespace kav
