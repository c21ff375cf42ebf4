// One recognised line of text and the recogniser's confidence in it.
#pragma once

#include <QString>

namespace zandrel {

struct OCRLine {
    // Never empty when it comes from recognition.
    QString text;
    // 0.0 to 1.0; compared in single precision, so exactly 0.8f is not uncertain.
    float confidence = 0.0f;

    friend bool operator==(const OCRLine&, const OCRLine&) = default;
};

} // namespace zandrel
