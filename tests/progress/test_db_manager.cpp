// The scripts' database: results, NULL columns, output lines, failures, and
// no way out to files.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "Src/progress/db_manager.h"
#include "tests/bulletml/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// Gives each test an in-memory database and catches both outputs: std::cout in out_ and the log in
// log_. TearDown must put the old buffer back before out_ is destroyed, or std::cout would keep
// writing into a dead buffer.
class DBManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The redirect comes before the open, so previous_ is already set for TearDown when the
        // open fails and the test body is skipped.
        previous_ = std::cout.rdbuf(out_.rdbuf());
        ASSERT_TRUE(db_.open(":memory:"));
    }
    void TearDown() override { std::cout.rdbuf(previous_); }

    // Joins one row of the last result as name=value; pairs, for example a=1;b=x;. It needs a
    // result to exist, and at() throws when the row does not.
    std::string columns(size_t row) const {
        std::string text;
        for (const auto& [name, value] : db_.lastResult()->rows_.at(row).columns_) {
            text += name + "=" + value + ";";
        }
        return text;
    }
    static size_t countOf(const std::string& text, const std::string& part) {
        size_t n = 0;
        // The search resumes one character after each match, so overlapping matches would count
        // too.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    }

    LogCapture log_;
    std::stringstream out_;
    std::streambuf* previous_ = nullptr;
    DBManager db_;
};

}  // namespace

TEST_F(DBManagerTest, StatementsWithoutRowsGiveAnEmptyResultAndTrue) {
    EXPECT_TRUE(db_.Xtal_execSQL("CREATE TABLE t(a INTEGER, b TEXT)"));
    // A statement that yields no rows still leaves a result object, so its rows can be read after
    // a CREATE or an INSERT.
    ASSERT_NE(db_.lastResult(), nullptr);
    EXPECT_TRUE(db_.lastResult()->rows_.empty());
    EXPECT_TRUE(db_.Xtal_execSQL("INSERT INTO t VALUES(1, 'x')"));
    EXPECT_TRUE(db_.lastResult()->rows_.empty());
}

TEST_F(DBManagerTest, ANullColumnIsLeftOutAndValuesAreText) {
    ASSERT_TRUE(db_.Xtal_execSQL("CREATE TABLE t(a INTEGER, b TEXT); INSERT INTO t VALUES(1, 'x');"
                                 "INSERT INTO t VALUES(2, NULL)"));
    ASSERT_TRUE(db_.Xtal_execSQL("SELECT a, b FROM t ORDER BY a"));
    ASSERT_EQ(db_.lastResult()->rows_.size(), 2u);
    EXPECT_EQ(columns(0), "a=1;b=x;");
    // The NULL shows as a missing name, not as b=; with empty text, so a reader must expect the
    // column to be absent.
    EXPECT_EQ(columns(1), "a=2;");
}

TEST_F(DBManagerTest, TwoStatementsInOneStringShareTheResult) {
    ASSERT_TRUE(db_.Xtal_execSQL("SELECT 1 AS n; SELECT 2 AS n"));
    // Rows of all statements in one call are appended to the same result, in statement order.
    ASSERT_EQ(db_.lastResult()->rows_.size(), 2u);
    EXPECT_EQ(columns(0), "n=1;");
    EXPECT_EQ(columns(1), "n=2;");
}

TEST_F(DBManagerTest, EachStatementIsPrintedOnceAfterItRan) {
    db_.Xtal_execSQL("SELECT 1");
    db_.Xtal_execSQL("SELEC oops");
    // The text is printed even when the statement does not parse, so the output also records
    // failed statements.
    EXPECT_EQ(out_.str(), "SELECT 1\nSELEC oops\n");
}

TEST_F(DBManagerTest, ASyntaxErrorGivesFalseAndOneLogLineAndKeepsEarlierRows) {
    EXPECT_FALSE(db_.Xtal_execSQL("SELEC 1"));
    EXPECT_EQ(countOf(log_.text(), "DBManager: "), 1u) << log_.text();
    EXPECT_NE(log_.text().find("syntax error"), std::string::npos);
    // The first statement has already run when the second fails to parse: its row stays in the
    // result, the call still returns false, and one more log line brings the count to 2.
    EXPECT_FALSE(db_.Xtal_execSQL("SELECT 5 AS n; SELEC 1"));
    ASSERT_EQ(db_.lastResult()->rows_.size(), 1u);
    EXPECT_EQ(columns(0), "n=5;");
    EXPECT_EQ(countOf(log_.text(), "DBManager: "), 2u);
}

TEST_F(DBManagerTest, NoStatementReachesAFile) {
    test_support::TempDir dir;
    const std::string file = dir.file("escape.db");
    // SQL has several ways to reach a file: attaching one, writing a copy with VACUUM INTO, and
    // loading an extension. Each must fail, and the path must still not exist afterwards.
    for (const std::string& sql : {"ATTACH DATABASE '" + file + "' AS other",
                                  "VACUUM INTO '" + file + "'",
                                  "SELECT load_extension('" + file + "')"}) {
        EXPECT_FALSE(db_.Xtal_execSQL(sql)) << sql;
        EXPECT_FALSE(std::filesystem::exists(file)) << sql;
    }
}

TEST_F(DBManagerTest, TemporaryTablesStayUnderTheHeapCap) {
    // 100 blobs of 1 MB into a TEMP table: in a file they passed the cap
    // (and filled the disk); in memory the statement stops at it.
    EXPECT_FALSE(db_.Xtal_execSQL("CREATE TEMP TABLE big(b); INSERT INTO big SELECT randomblob(1000000) FROM "
                                  "(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 100) "
                                  "SELECT x FROM c)"));
    // The reason can be read in two places: limitStop() for the caller and a prefixed line in the
    // log.
    EXPECT_NE(db_.limitStop().find("the database passed its memory cap"), std::string::npos) << db_.limitStop();
    EXPECT_NE(log_.text().find("DBManager: statement stopped: the database passed its memory cap"),
              std::string::npos)
        << log_.text();
    // Nor can a statement move them back to files.
    for (const char* sql : {"PRAGMA temp_store = FILE", "PRAGMA temp_store_directory = '/tmp'"}) {
        EXPECT_FALSE(db_.Xtal_execSQL(sql)) << sql;
    }
    // Hitting the cap stops the statement but not the connection. The CREATE had completed before
    // the INSERT was stopped, so big exists and can be dropped.
    EXPECT_TRUE(db_.Xtal_execSQL("DROP TABLE big; CREATE TEMP TABLE small(a); INSERT INTO small VALUES(1)"));
}

TEST_F(DBManagerTest, RunawayStatementsEndWithANamedError) {

    // The recursion has no WHERE to end it, so each case below finishes only because a limit stops
    // it.
    const char* endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
    const struct {
        const char* name;
        std::string sql;
        const char* message;
        // The rows that must remain after the stop: those collected before the limit was met are
        // kept.
        size_t rows;
        size_t bytes = DBManager::kResultBytesCap;
    } cases[] = {
        {"endless rows", std::string(endless) + "SELECT x FROM c", "more than 1000 rows", 1000},
        {"endless count", std::string(endless) + "SELECT count(*) FROM c", "budget of 2000000 steps", 0},
        {"rows then an endless count", "SELECT 5 AS n; " + std::string(endless) + "SELECT max(x) FROM c",
         "budget of 2000000 steps", 1},
        // 21 bytes a row (name and value): the fifth would pass 100.
        {"rows past the collected bytes", std::string(endless) + "SELECT 'aaaaaaaaaaaaaaaaaaaa' AS v FROM c",
         "its rows passed 100 bytes", 4, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db_.setStatementLimits(2'000'000, 1000, c.bytes);
        // The log keeps the lines of earlier cases, so the count is compared with its value before
        // this statement.
        const size_t before = countOf(log_.text(), "DBManager: statement stopped: ");
        EXPECT_FALSE(db_.Xtal_execSQL(c.sql));
        EXPECT_EQ(countOf(log_.text(), "DBManager: statement stopped: "), before + 1) << log_.text();
        EXPECT_NE(log_.text().find(c.message), std::string::npos) << log_.text();
        EXPECT_EQ(db_.lastResult()->rows_.size(), c.rows);
        EXPECT_NE(db_.limitStop().find(c.message), std::string::npos) << db_.limitStop();
    }
    EXPECT_TRUE(db_.Xtal_execSQL("SELECT 1 AS n"));
    // A successful call clears the stop reason of the previous one.
    EXPECT_EQ(db_.limitStop(), "");
    // Each statement has its own budget: many honest ones in one call run.
    std::string many = "CREATE TABLE t(a INTEGER);";
    // Each of the 50 inserts adds 500 rows, 25000 in all. The step budget must start anew for each
    // statement, as a shared one would be used up by the sum of them.
    for (int i = 0; i < 50; ++i) {
        many += "INSERT INTO t SELECT x FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                "FROM c WHERE x < 500) SELECT x FROM c);";
    }
    db_.setStatementLimits(2'000'000, 1000);
    EXPECT_TRUE(db_.Xtal_execSQL(many + "SELECT count(*) AS n FROM t"));
    EXPECT_EQ(columns(0), "n=25000;");
}

TEST(DBManagerClosedTest, WithoutADatabaseNothingRuns) {
    DBManager db;
    EXPECT_FALSE(db.Xtal_execSQL("SELECT 1"));
    // Without open() the call fails, yet the result is an empty object and not null.
    ASSERT_NE(db.lastResult(), nullptr);
    EXPECT_TRUE(db.lastResult()->rows_.empty());
}
