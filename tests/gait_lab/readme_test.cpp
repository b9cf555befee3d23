// The README's examples of snake-gait-lab are what the program prints: each
// "$ snake-gait-lab ..." line whose output the README shows and which names
// no file is run, and every line it shows is compared, "…" standing for
// what the README leaves out.
#include "lab_program.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace snake::lab {
namespace {

struct Example {
    int line = 0;  // in the README, from 1
    QStringList args;
    QStringList output;
};

std::vector<Example> readme_examples() {
    QFile readme(QStringLiteral(SNAKE_SOURCE_DIR "/README.md"));
    EXPECT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
    const QString prompt = QStringLiteral("    $ snake-gait-lab ");
    std::vector<Example> examples;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(prompt)) continue;
        Example e;
        e.line = i + 1;
        e.args = lines[i].mid(prompt.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (int k = i + 1; k < lines.size(); ++k) {
            const QString& out = lines[k];
            if (!out.startsWith(QStringLiteral("    ")) || out.startsWith(QStringLiteral("    $")) ||
                out.startsWith(QStringLiteral("    #")))
                break;
            e.output << out.mid(4);
        }
        // Files the README's reader has and the test has not.
        static const QRegularExpression file(QStringLiteral("\\.(json|rec|csv|png|sna)$"));
        const bool names_a_file = std::any_of(e.args.begin(), e.args.end(),
                                              [](const QString& a) { return file.match(a).hasMatch(); });
        if (!e.output.isEmpty() && !names_a_file) examples.push_back(e);
    }
    return examples;
}

// A README line with "…" matches the parts around it, in order.
bool matches(const QString& shown, const QString& printed) {
    const QStringList parts = shown.split(QChar(0x2026));
    if (parts.size() == 1) return shown == printed;
    if (!printed.startsWith(parts.first().trimmed()) || !printed.endsWith(parts.last().trimmed()))
        return false;
    qsizetype at = 0;
    for (const QString& part : parts) {
        at = printed.indexOf(part.trimmed(), at);
        if (at < 0) return false;
        at += part.trimmed().size();
    }
    return true;
}

TEST(GaitLabReadme, TheExamplesAreWhatTheProgramPrints) {
    const std::vector<Example> examples = readme_examples();
    ASSERT_GE(examples.size(), 3u) << "the run, the crossing body and the search";
    for (const Example& e : examples) {
        SCOPED_TRACE("README line " + std::to_string(e.line) + ": " +
                     e.args.join(QLatin1Char(' ')).toStdString());
        const testing::ProgramRun r = run_lab_program(e.args, 120000);
        ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
        const QStringList printed = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(printed.size(), e.output.size()) << r.out.toStdString();
        for (qsizetype k = 0; k < printed.size(); ++k)
            EXPECT_TRUE(matches(e.output[k], printed[k]))
                << "README: " << e.output[k].toStdString() << "\nprinted: " << printed[k].toStdString();
    }
}

}  // namespace
}  // namespace snake::lab
