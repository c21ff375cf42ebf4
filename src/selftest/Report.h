// The self-test's record of one run: the outcome of every check in the order they finished, and
// the report lines on standard output. Every line goes out with its own write and flush, so a
// run that is killed part-way still shows how far it got.
#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace zandrel::SelfTest {

// One finished check. The name is kept whole even where its report line cuts it.
struct Outcome {
    QString name;
    bool passed = false;
    QString detail; // the pass detail, or the failure reason
};

class Report {
public:
    using Printer = std::function<void(const QString& text)>;

    // Without a printer the lines go to standard output.
    explicit Report(Printer printer = {});

    // One print call: the text and a line feed.
    void print(const QString& text) const;

    void recordPass(const QString& name, const QString& detail);
    void recordFailure(const QString& name, const QString& reason);

    const std::vector<Outcome>& outcomes() const { return m_outcomes; }

    // Prints the summary and a line for each failed check; returns the exit status (0 when every
    // recorded check passed, also when none was recorded, else 1).
    int summarize() const;

private:
    void record(const QString& verdict, Outcome outcome);

    Printer m_printer;
    std::vector<Outcome> m_outcomes;
};

// The name brought to exactly the report's 36 columns: padded with blanks or cut.
QString reportColumn(const QString& name);

} // namespace zandrel::SelfTest
