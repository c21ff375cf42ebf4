// The self-test's Editor section: proves on real pixels that flattening and every drawing tool
// produce what a user sees. Its 24 checks run in report order on one shared, read-only fixture
// (EditorFixtures.h); each builds its own documents, so none sees another's annotations.
#pragma once

#include "selftest/Report.h"

#include <QImage>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

namespace zandrel::SelfTest {

struct EditorCheck {
    QString name;
    // Gets the suite's fixture; returns the pass detail or throws SelfTest::Failure.
    std::function<QString(const QImage& fixture)> body;
};

// The section's checks in report order.
const std::vector<EditorCheck>& editorChecks();

// Prints the "Editor" heading, makes the fixture and runs every check through the harness.
QCoro::Task<> runEditorSuite(Report& report);

} // namespace zandrel::SelfTest
