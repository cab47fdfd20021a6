// The batch's pure parts: output names compared as a file system compares them, and the bytes of
// the work items and replies that go between a batch and its workers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BatchNames.h"
#include "WorkerProtocol.h"

namespace {

TEST(BatchNames, ComparedAsTheFileSystemDoes) {
  struct Case {
    const char* a;
    const char* b;
    bool sameIgnoringCase;
    bool sameExactly;
  } cases[] = {
      {"a.png", "a.png", true, true},     // the same name
      {"A.png", "a.png", true, false},    // one letter's case
      {"PHOTO.PAM", "photo.pam", true, false},
      {"a.png", "b.png", false, false},   // another name
      {"a.png", "a.png.", false, false},  // not folded into another name
      {"a1.png", "A1.PNG", true, false},  // digits stay digits
      {"", "", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameNameInFolder(c.a, c.b, true), c.sameIgnoringCase) << c.a << " " << c.b;
    EXPECT_EQ(SameNameInFolder(c.a, c.b, false), c.sameExactly) << c.a << " " << c.b;
  }
}

TEST(BatchNames, TwoInputsForOneOutputAreRefused) {
  std::vector<std::string> outputs;
  EXPECT_TRUE(BatchOutputs({"x/a.png", "y/b.png"}, "out", ".pam", &outputs));
  EXPECT_EQ(outputs, (std::vector<std::string>{"out/a.pam", "out/b.pam"}));
  EXPECT_FALSE(BatchOutputs({"x/a.png", "y/a.ppm"}, "out", ".png", &outputs));
  EXPECT_FALSE(BatchOutputs({"-"}, "out", ".png", &outputs));
#if defined(_WIN32)
  EXPECT_FALSE(BatchOutputs({"x/A.png", "y/a.png"}, "out", ".pam", &outputs));
#else
  EXPECT_TRUE(BatchOutputs({"x/A.png", "y/a.png"}, "out", ".pam", &outputs));
#endif
}

TEST(WorkerProtocol, ItemsSurviveTheirBytes) {
  const WorkItem items[] = {
      {0, {"save", "in.ppm", "out/in.png", "--no-progress"}},
      {9, {"open", "a name\nwith a line end", ""}},  // any byte but NUL, and an empty argument
      {11, {}},
  };
  std::string bytes;
  for (const WorkItem& item : items) bytes += EncodeWorkItem(item);
  // Fed a byte at a time, as a pipe may deliver them: each item comes out whole, once.
  std::string pending;
  std::vector<WorkItem> taken;
  for (char c : bytes) {
    pending += c;
    WorkItem item;
    while (TakeWorkItem(&pending, &item)) taken.push_back(item);
  }
  ASSERT_EQ(taken.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(taken[i].dieBy, items[i].dieBy);
    EXPECT_EQ(taken[i].arguments, items[i].arguments);
  }
  EXPECT_TRUE(pending.empty());
}

TEST(WorkerProtocol, ABrokenItemHasNoArguments) {
  const std::string broken[] = {std::string("x\0" "2\0" "a\0" "b\0", 8), std::string("0\0" "-1\0", 5),
                                std::string("0\0" "99999999\0", 11)};
  for (const std::string& b : broken) {
    std::string pending = b;
    WorkItem item;
    item.arguments = {"left over"};
    ASSERT_TRUE(TakeWorkItem(&pending, &item));
    EXPECT_TRUE(item.arguments.empty());
    EXPECT_TRUE(pending.empty());
  }
}

TEST(WorkerProtocol, RepliesComeOutInOrder) {
  std::string bytes = EncodeReply('T', "out/.a.png.plughost-0000") + EncodeReply('D', "0") + EncodeReply('D', "130");
  std::string pending = bytes.substr(0, bytes.size() - 1);
  WorkerReply r;
  ASSERT_TRUE(TakeReply(&pending, &r));
  EXPECT_EQ(r.kind, 'T');
  EXPECT_EQ(r.text, "out/.a.png.plughost-0000");
  ASSERT_TRUE(TakeReply(&pending, &r));
  EXPECT_EQ(r.text, "0");
  EXPECT_FALSE(TakeReply(&pending, &r));  // the last one is not whole yet
  pending += bytes.back();
  ASSERT_TRUE(TakeReply(&pending, &r));
  EXPECT_EQ(r.kind, 'D');
  EXPECT_EQ(r.text, "130");
}

}  // namespace
