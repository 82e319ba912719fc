// The program's two kinds of box: the plain notice ("Please connect the slave device!")
// and the error box for a value typed wrongly. Both are modal, captioned with the
// application's title and centred on the screen.
#pragma once

#include <QString>

namespace kit {

// Text, one OK button, no icon.
void showMessage(const QString& text);

// Error icon, one OK button; the message gets its closing full stop here.
void showError(const QString& message);

}  // namespace kit
