#include "client/formulas/docx_document.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "client/formulas/tests/docx_test_support.h"

namespace client::formulas {
namespace {

namespace fs = std::filesystem;
using testing::isSoundPackage;
using testing::paragraphXml;
using testing::readMainPart;
using testing::writeDocx;

class DocxDocumentTest : public ::testing::Test {
protected:
    fs::path file(const char* name) const { return fs::path(dir_.path().toStdString()) / name; }

    std::unique_ptr<DocxDocument> openBody(const std::string& body, const std::string& prefix = "w")
    {
        writeDocx(file("doc.docx"), body, prefix);
        DocxOpenResult opened = DocxDocument::open(file("doc.docx"));
        EXPECT_TRUE(opened.document) << opened.error.toStdString();
        return std::move(opened.document);
    }

    std::unique_ptr<DocxDocument> reopen(DocxDocument& document)
    {
        const DocxStatus saved = document.save();
        EXPECT_TRUE(saved.ok()) << saved.error.toStdString();
        EXPECT_TRUE(isSoundPackage(document.path()));
        DocxOpenResult opened = DocxDocument::open(document.path());
        EXPECT_TRUE(opened.document) << opened.error.toStdString();
        return std::move(opened.document);
    }

    QTemporaryDir dir_;
};

// One row of three cells: the code, a bold "(P#)" cell and a plain one; then a second row.
const std::string kTable =
    "<w:tbl><w:tr>"
    "<w:tc><w:tcPr><w:tcW w:w=\"900\" w:type=\"dxa\"/></w:tcPr>" + paragraphXml({"@0", "*10", "@"}) + "</w:tc>"
    "<w:tc>" + paragraphXml({"*(P", "*#)"}) + "</w:tc>"
    "<w:tc>" + paragraphXml({"old"}) + paragraphXml({"second line"}) + "</w:tc>"
    "</w:tr><w:tr>"
    "<w:tc>" + paragraphXml({"@020@"}) + "</w:tc><w:tc><w:p/></w:tc><w:tc>" + paragraphXml({"z"}) + "</w:tc>"
    "</w:tr></w:tbl>";

TEST_F(DocxDocumentTest, ReplacesEveryOccurrenceAcrossRunsKeepingFormatting)
{
    auto document = openBody(paragraphXml({"Установа: ", "@na", "*me", "@ та @NAME@"}) +
                             paragraphXml({"@name@"}) + "<w:p><w:r><w:t>@na</w:t><w:tab/><w:t>me@</w:t></w:r></w:p>");
    EXPECT_EQ(document->replaceAll("@name@", QStringLiteral("ТОВ \"Зоря\"")), 3);
    document = reopen(*document);
    EXPECT_EQ(document->text(), QStringLiteral("Установа: ТОВ \"Зоря\" та ТОВ \"Зоря\"\nТОВ \"Зоря\"\n@na\tme@"));
    // The replacement went into the run where the match began: plain, not the bold piece.
    const std::string xml = readMainPart(document->path());
    EXPECT_NE(xml.find("<w:r><w:t xml:space=\"preserve\">ТОВ \"Зоря\"</w:t></w:r>"), std::string::npos)
        << xml;
}

// What a word processor leaves between the pieces of a typed placeholder: proofing marks,
// tracked insertions and deletions, hyperlinks, bookmarks; and a text box inside a run.
TEST_F(DocxDocumentTest, SeesTextThroughWordProcessorMarkup)
{
    const std::string textBox =
        "<w:r><w:drawing><wp:inline xmlns:wp=\"wp\"><a:graphic xmlns:a=\"a\"><w:txbxContent>" +
        paragraphXml({"@name@ in a box"}) + "<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>" +
        "</w:txbxContent></a:graphic></wp:inline></w:drawing></w:r>";
    auto document = openBody(
        "<w:p><w:pPr><w:rPr><w:b/></w:rPr></w:pPr><w:bookmarkStart w:id=\"0\" w:name=\"b\"/>"
        "<w:r><w:t>@na</w:t></w:r><w:proofErr w:type=\"spellStart\"/>"
        "<w:ins w:id=\"1\" w:author=\"a\"><w:r><w:t>m</w:t></w:r></w:ins>"
        "<w:del w:id=\"2\" w:author=\"a\"><w:r><w:delText>XX</w:delText></w:r></w:del>"
        "<w:hyperlink w:anchor=\"b\"><w:r><w:t>e@</w:t></w:r></w:hyperlink><w:bookmarkEnd w:id=\"0\"/>" +
        textBox + "<w:r><w:t xml:space=\"preserve\"> end</w:t></w:r></w:p>");
    EXPECT_EQ(document->tableCount(), 0) << "a table in a text box is not one of the document's tables";
    EXPECT_EQ(document->replaceAll("@name@", "N"), 2);
    document = reopen(*document);
    EXPECT_EQ(document->text(), QStringLiteral("N end\nN in a box\n"));
    EXPECT_NE(readMainPart(document->path()).find("<w:delText>XX</w:delText>"), std::string::npos)
        << "deleted text is left alone";
}

TEST_F(DocxDocumentTest, ReplacementMayBeEmptyOrLongerAndIsNotRescanned)
{
    auto document = openBody(paragraphXml({"[@a@][@A@]"}) + paragraphXml({"x@b@y"}));
    EXPECT_EQ(document->replaceAll("@a@", "@a@@a@"), 2);
    EXPECT_EQ(document->replaceAll("@b@", ""), 1);
    EXPECT_EQ(document->replaceAll("@absent@", "v"), 0);
    EXPECT_EQ(document->replaceAll("][", QStringLiteral("]\x0b\x01\U0001F600[")), 1);
    EXPECT_EQ(reopen(*document)->text(), QStringLiteral("[@a@@a@]\U0001F600[@a@@a@]\nxy"))
        << "characters XML cannot hold are dropped, others kept";
}

TEST_F(DocxDocumentTest, FindsWholeWordsForwardAndWraps)
{
    auto document = openBody(paragraphXml({"x@010@ "}) + kTable);
    ASSERT_TRUE(document->findWholeWord("@010@"));   // "x@010@" is not a whole word: the cell's is
    EXPECT_EQ(document->selectionText(), "@010@");
    ASSERT_TRUE(document->moveRightCell());
    EXPECT_EQ(document->selectionText(), "(P#)");
    // From the row below, the search wraps to the start and comes back to the same cell.
    ASSERT_TRUE(document->findWholeWord("@020@"));
    ASSERT_TRUE(document->findWholeWord("@010@"));
    ASSERT_TRUE(document->moveRightCell());
    EXPECT_EQ(document->selectionText(), "(P#)");
    EXPECT_FALSE(document->findWholeWord("@030@"));
    EXPECT_EQ(document->selectionText(), "(P#)") << "a failed search leaves the selection";
    EXPECT_FALSE(document->findWholeWord("@01"));
}

TEST_F(DocxDocumentTest, MovesCellByCellThroughRowsAndStopsAtTheTableEnd)
{
    auto document = openBody(paragraphXml({"@intro@"}) + kTable);
    ASSERT_TRUE(document->findWholeWord("@intro@"));
    EXPECT_FALSE(document->selectionInTable());
    EXPECT_FALSE(document->moveRightCell());
    ASSERT_TRUE(document->findWholeWord("@010@"));
    EXPECT_FALSE(document->selectionAtRowEnd());
    ASSERT_TRUE(document->moveRightCell());
    ASSERT_TRUE(document->moveRightCell());
    EXPECT_EQ(document->selectionText(), "old\nsecond line");
    EXPECT_TRUE(document->selectionAtRowEnd());
    ASSERT_TRUE(document->moveRightCell());
    EXPECT_EQ(document->selectionText(), "@020@");
    ASSERT_TRUE(document->moveRightCell());
    ASSERT_TRUE(document->moveRightCell());
    EXPECT_FALSE(document->moveRightCell());
    EXPECT_EQ(document->selectionText(), "z");
}

TEST_F(DocxDocumentTest, TypingOverACellKeepsItsFirstRunsFormatting)
{
    auto document = openBody(kTable);
    ASSERT_TRUE(document->findWholeWord("@010@"));
    ASSERT_TRUE(document->moveRightCell());
    document->typeText("(1234.50)");
    ASSERT_TRUE(document->moveRightCell());
    document->typeText(QString(QChar(0x2014)));
    ASSERT_TRUE(document->moveRightCell());
    ASSERT_TRUE(document->moveRightCell());
    document->typeText("7");   // an empty cell: the text gets the paragraph's own formatting
    // Typing replaced the third cell's two paragraphs by one: searches still see every paragraph.
    ASSERT_TRUE(document->findWholeWord("@010@"));
    ASSERT_TRUE(document->findWholeWord("@020@"));
    ASSERT_TRUE(document->moveRightCell());
    EXPECT_EQ(document->selectionText(), "7");
    document = reopen(*document);
    EXPECT_EQ(document->cellText(1, 1, 2), "(1234.50)");
    EXPECT_EQ(document->cellText(1, 1, 3), QString(QChar(0x2014))) << "both paragraphs replaced by one";
    EXPECT_EQ(document->cellText(1, 2, 2), "7");
    EXPECT_EQ(document->cellText(1, 1, 1), "@010@");
    const std::string xml = readMainPart(document->path());
    EXPECT_NE(xml.find("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">(1234.50)</w:t></w:r>"),
              std::string::npos) << xml;
    EXPECT_NE(xml.find("<w:tcPr><w:tcW w:w=\"900\" w:type=\"dxa\"/></w:tcPr>"), std::string::npos)
        << "cell properties stay";
}

TEST_F(DocxDocumentTest, TypingOverFoundTextReplacesOnlyThatText)
{
    auto document = openBody(paragraphXml({"Код: ", "@0", "*10", "@", " кінець"}));
    ASSERT_TRUE(document->findWholeWord("@010@"));
    document->typeText("010");
    document->typeText("!");
    EXPECT_EQ(reopen(*document)->text(), QStringLiteral("Код: 010! кінець"));
}

TEST_F(DocxDocumentTest, AddressesCellsOfTopLevelTablesByNumber)
{
    const std::string nested = "<w:tbl><w:tr><w:tc>" + paragraphXml({"inner"}) + "</w:tc></w:tr></w:tbl>";
    auto document = openBody(kTable + paragraphXml({"between"}) + "<w:tbl><w:tr><w:tc>" + nested +
                             "<w:p/></w:tc><w:tc>" + paragraphXml({"b"}) + "</w:tc></w:tr></w:tbl>");
    EXPECT_EQ(document->tableCount(), 2);
    EXPECT_EQ(document->cellText(2, 1, 2), "b");
    EXPECT_EQ(document->cellText(1, 2, 3), "z");
    EXPECT_TRUE(document->setCellText(2, 1, 2, "1234,5"));
    const std::tuple<int, int, int> absent[] = {{3, 1, 1}, {1, 3, 1}, {1, 1, 4}, {0, 1, 1}, {1, 0, 1}};
    for (auto [table, row, column] : absent) {
        SCOPED_TRACE(::testing::PrintToString(std::tuple{table, row, column}));
        EXPECT_FALSE(document->hasCell(table, row, column));
        EXPECT_FALSE(document->setCellText(table, row, column, "x"));
        EXPECT_EQ(document->cellText(table, row, column), "");
    }
    document = reopen(*document);
    EXPECT_EQ(document->cellText(2, 1, 2), "1234,5");
    EXPECT_EQ(document->cellText(2, 1, 1), "inner\n");
}

TEST_F(DocxDocumentTest, HonoursAnotherPrefixForTheWordNamespace)
{
    auto document = openBody("<x:p><x:r><x:t>@name@</x:t></x:r></x:p>", "x");
    EXPECT_EQ(document->replaceAll("@name@", "A"), 1);
    EXPECT_EQ(reopen(*document)->text(), "A");
}

TEST_F(DocxDocumentTest, OpenCopyLeavesTheSourceAndGivesAWritableCopy)
{
    writeDocx(file("template.docx"), paragraphXml({"@name@"}));
    fs::permissions(file("template.docx"), fs::perms::owner_read, fs::perm_options::replace);
    const std::string original = readMainPart(file("template.docx"));
    for (int run = 0; run < 2; ++run) {   // the second copy replaces the first, read-only or not
        SCOPED_TRACE(run);
        DocxOpenResult opened = DocxDocument::openCopy(file("template.docx"), file("out/copy.docx"));
        ASSERT_TRUE(opened.document) << opened.error.toStdString();
        opened.document->replaceAll("@name@", "filled");
        ASSERT_TRUE(opened.document->save().ok());
        EXPECT_EQ(DocxDocument::open(file("out/copy.docx")).document->text(), "filled");
        fs::permissions(file("out/copy.docx"), fs::perms::owner_read, fs::perm_options::replace);
    }
    EXPECT_EQ(readMainPart(file("template.docx")), original);
}

TEST_F(DocxDocumentTest, OpenFailuresNameTheFile)
{
    std::ofstream(file("plain.docx")) << "not a zip";
    writeDocxParts(file("empty.docx"), {{"other.xml", "<a/>"}}, true);
    writeDocxParts(file("broken.docx"), {{"word/document.xml", "<w:document"}}, true);
    for (const char* name : {"missing.docx", "plain.docx", "empty.docx", "broken.docx"}) {
        SCOPED_TRACE(name);
        const DocxOpenResult opened = DocxDocument::open(file(name));
        EXPECT_FALSE(opened.document);
        EXPECT_TRUE(opened.error.contains(QString::fromUtf8(name))) << opened.error.toStdString();
    }
    const DocxOpenResult copied = DocxDocument::openCopy(file("missing.docx"), file("copy.docx"));
    EXPECT_TRUE(copied.error.contains("missing.docx"));
    const DocxOpenResult same = DocxDocument::openCopy(file("empty.docx"), file("empty.docx"));
    EXPECT_FALSE(same.document);
    EXPECT_TRUE(fs::exists(file("empty.docx"))) << "a copy onto itself must not delete the template";
}

}  // namespace
}  // namespace client::formulas
