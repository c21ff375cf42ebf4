// Finds links, e-mail addresses and phone numbers in plain text, in text order and without
// overlaps: where two findings overlap, the one that starts first wins (the longer on a tie).
//
// Recognised text is outside input, so only what is safe to hand to the desktop comes out:
// http and https links (bare domains and "www." names become http links), e-mail addresses
// and phone numbers. Links of any other scheme ("javascript:", "file:", "ftp://" …) are matched
// only to be refused, so that nothing inside them is offered either. A bare domain counts only
// when it ends in a suffix on the public-suffix list, which keeps file names such as
// "notes.txt" and version numbers out. Phone numbers are those the phone-number library finds
// valid for `region` (an ISO 3166 code such as "US"); international numbers match everywhere.
//
// The public-suffix list and the phone-number finder are libraries opened on first use. Without
// the list, only the old generic suffixes ("com", "org", ...) make a bare domain or an e-mail
// address; without the finder, no phone numbers are found. Either is logged once per process.
#pragma once

#include "ocr/OCRDetection.h"

#include <QString>

#include <vector>

namespace zandrel::DataDetector {

struct Match {
    // Position and length in UTF-16 code units of the text.
    qsizetype start = 0;
    qsizetype length = 0;
    OCRDetection detection;
};

// The public-suffix library's soname, and the phone-number module beside this executable: the
// build tree's own for a program inside the tree that built it, else the installed one at its
// place relative to the executable (empty when the executable's own path cannot be read).
QString publicSuffixLibrary();
QString phoneNumberModule();

// The libraries the detector opens; tests name others.
struct Libraries {
    QString publicSuffixes = publicSuffixLibrary();
    QString phoneNumbers = phoneNumberModule();
};

// The findings of the text. A blank that the recogniser read beside a joiner inside an address
// ("downloads .example.com", "anna. lindqvist@…", "zandrel -1.4.2.deb") is taken out of the
// finding when the joined form is an address; the finding's detection holds the joined form and
// its span the text as read, blank included. A part of an address that joins into none is no
// finding.
std::vector<Match> matches(const QString& text, const QString& region, const Libraries& libraries = {});

// The text with the blank taken out that a reading leaves between a link's scheme and its "//"
// ("https: //docs.example.org/" becomes "https://docs.example.org/"): in a terminal's cells of
// whole pixels the gap between ":" and "/" is as wide as a word gap, and the recogniser reads it
// as one. Only a scheme offered as a link, with a host after the "//", is joined; a colon before
// "//" anywhere else ("Note: // comment", "ratio: 1 // 2", "http: // words") is text and stays.
QString joinSchemeGaps(const QString& text);

// Whether a host name ends in a known public suffix with a label before it ("example.org",
// "mirror.example.co.uk"), as a bare domain must to count as a link.
bool hasPublicSuffix(const QString& host, const Libraries& libraries = {});

// The region of the system locale when the phone-number library knows it, else "US".
QString systemRegion(const Libraries& libraries = {});

// Opens both libraries and readies the phone-number finder now, on the calling thread, so the
// first text capture does not pay for them on the main thread. Any thread.
void preload(const Libraries& libraries = {});

} // namespace zandrel::DataDetector
