#pragma once
// The store client's errors as the window shows them. The client's texts are
// written for the Slovenian console ("API napaka 404 na /catalog/...: {...}");
// the English window words them in its own language and shows the store's own
// "detail" text rather than the JSON around it.
#include <QString>

namespace veltrano {

// "API napaka {status} na {path}: {details}" becomes "Store error {status} at
// {path}: {detail}" ({detail} the body's "detail" text when the body is a JSON
// object that has one, else the details unchanged); the client's sign-in texts
// become English sentences; any other text is returned unchanged.
QString store_error_text(const QString& client_text);

}  // namespace veltrano
