// The help pages: our product and contact pages, and the user guide that is
// copied beside the executable or installed with the package, opened in the
// default browser. Opening
// goes through one replaceable opener so that tests never start a browser.
#pragma once

#include <QUrl>
#include <functional>

// The program's page on our site (the About dialog's link).
QUrl productPageUrl();
// Our contact and support page.
QUrl contactPageUrl();
// The user guide as a file URL: guide.html beside the executable (a build
// folder, a portable copy), else the installed one under share/doc/trelvo.
QUrl guidePageUrl();
// The same for an executable in executableFolder.
QUrl guidePageUrl(const QString& executableFolder);
// The link label's visible text: our site's address.
inline constexpr const char* kSiteAddress = "https://trelvo.example";

// Opens url in the default browser. Nothing is reported when no browser
// starts: the windows stay as they are either way.
void openPage(const QUrl& url);
// Replaces the opener (tests record the addresses); an empty one restores
// the default browser.
void setPageOpener(std::function<void(const QUrl&)> opener);
