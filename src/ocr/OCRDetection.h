// A link, e-mail address or phone number found in recognised text, and the short title of the
// chip that offers it in the result panel.
#pragma once

#include <QString>
#include <QUrl>

namespace zandrel {

struct OCRDetection {
    enum class Kind { url, email, phone };

    Kind kind = Kind::url;
    // For url: the link (only http and https come from recognised text).
    QUrl url;
    // For email: the bare address, without "mailto:"; for phone: the number as it appears.
    QString value;

    static OCRDetection makeURL(QUrl url) { return {Kind::url, std::move(url), {}}; }
    static OCRDetection makeEmail(QString address) { return {Kind::email, {}, std::move(address)}; }
    static OCRDetection makePhone(QString number) { return {Kind::phone, {}, std::move(number)}; }

    // The link's host (its whole text when it has none), the address or the number; from 29
    // user-perceived characters on, its first 27 and "…", so never more than 28.
    QString chipTitle() const;

    friend bool operator==(const OCRDetection&, const OCRDetection&) = default;
};

} // namespace zandrel
