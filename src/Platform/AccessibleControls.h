#pragma once

class QApplication;

namespace brevalto {

// What assistive technology meets in every window of the app, set up once for the application:
// - A menu item chosen through the accessibility interface (a screen reader's "press", which
//   triggers the action and nothing else) closes its menu and the menus that led to it before
//   the action's work runs, as a click or Return does; otherwise the menu stays open over
//   whatever the action changed and keeps the keyboard.
// - A tool button's menu opens through assistive technology whatever its popup mode, and
//   the request is answered before the menu runs.
// - A picker (combo box) given an accessible name is read by that name, its choice as its value
//   and as its text; Qt on Linux names a picker by its current choice.
// - A scroll area's viewport, focused whenever its area is, is read by the area's name.
// Calling it again changes nothing.
void installAccessibleControls(QApplication& application);

}  // namespace brevalto
