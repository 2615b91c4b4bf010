#include "client/formulas/template_builder.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "client/formulas/docx_document.h"
#include "client/formulas/template_output.h"
#include "client/formulas/tests/docx_test_support.h"

namespace client::formulas {
namespace {

namespace fs = std::filesystem;

TemplateLayout balanceLayout(int columnCount)
{
    TemplateLayout layout{"1", QStringLiteral("Баланс"), {}, {}};
    for (int c = 0; c < columnCount; ++c)
        layout.columns.push_back({QString::number(c + 3), QStringLiteral("Графа %1").arg(c + 3)});
    layout.rows = {{"", QStringLiteral("I. Необоротні активи"), false, {}},
                 {"010", QStringLiteral("Основні засоби"), false, {0}},
                 {"020", QStringLiteral("Знос"), true, {}}};
    return layout;
}

TEST(TemplateBuilder, WritesTheTableTheOutputWalks)
{
    QTemporaryDir dir;
    const fs::path path = fs::path(dir.path().toStdString()) / "f1.docx";
    ASSERT_TRUE(TemplateBuilder(balanceLayout(3)).save(path).ok());
    ASSERT_TRUE(testing::isSoundPackage(path));
    const DocxOpenResult opened = DocxDocument::open(path);
    ASSERT_TRUE(opened.document) << opened.error.toStdString();
    const DocxDocument& document = *opened.document;

    EXPECT_EQ(document.tableCount(), 1);
    EXPECT_EQ(document.cellText(1, 1, 3), QStringLiteral("Графа 3"));
    EXPECT_EQ(document.cellText(1, 2, 5), "5");
    EXPECT_EQ(document.cellText(1, 3, 1), QStringLiteral("I. Необоротні активи"));
    EXPECT_EQ(document.cellText(1, 3, 2), "") << "a section row has no code";
    EXPECT_EQ(document.cellText(1, 4, 2), "@010@");
    EXPECT_EQ(document.cellText(1, 4, 3), "X");
    EXPECT_EQ(document.cellText(1, 4, 4), "");
    for (int column = 3; column <= 5; ++column)
        EXPECT_EQ(document.cellText(1, 5, column), "(P#)");
    EXPECT_FALSE(document.hasCell(1, 5, 6));
    EXPECT_TRUE(document.text().contains(QStringLiteral("Форма № 1")));
    const std::string xml = testing::readMainPart(path);
    EXPECT_NE(xml.find("<w:vanish/>"), std::string::npos) << "the code's @ marks are hidden";
    EXPECT_EQ(xml.find("landscape"), std::string::npos);

    ASSERT_TRUE(TemplateBuilder(balanceLayout(6)).save(path).ok());
    EXPECT_NE(testing::readMainPart(path).find("w:orient=\"landscape\""), std::string::npos);
}

// Every placeholder the builder writes is one the output replaces.
TEST(TemplateBuilder, UsesOnlyPlaceholdersTheOutputKnows)
{
    const QString text = QString::fromUtf8(TemplateBuilder(balanceLayout(2)).documentXml());
    QStringList known;
    for (const TemplatePlaceholder& placeholder : templatePlaceholders({}, {}, {}))
        known << placeholder.text;
    const QRegularExpression token(QStringLiteral("@[A-Za-z_0-9]+@"));
    int count = 0;
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const QString found = it.next().captured();
        SCOPED_TRACE(found.toStdString());
        EXPECT_TRUE(known.contains(found));
        ++count;
    }
    EXPECT_GE(count, 15);
}

}  // namespace
}  // namespace client::formulas
