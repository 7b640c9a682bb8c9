// What a class factory tells its peers when it cannot make its object: the reason through
// the server's own interface, a copy that a later failure leaves alone, and nothing for a
// peer that asks for COM's error object, whose layout the factory does not have.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "capture_filter/com_basics.h"

namespace tesk::vandrel {
namespace {

constexpr CLSID kFailing{
    0x7B2E4A1E, 0x3C5D, 0x4E6F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5E}};
// COM's IErrorInfo: a peer that knows it expects GetGUID in the slot after Release.
constexpr IID kComErrorInfo{
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// The reason the next creation on this thread fails with; a creation on another thread
// names its own.
thread_local std::string t_reason;
IUnknown* FailWithReason(IUnknown*, HRESULT* hr) {
  SetCreationError(t_reason);
  *hr = E_OUTOFMEMORY;
  return nullptr;
}
const CFactoryTemplate kTable[] = {{"Failing", kFailing, &FailWithReason}};

ComPtr<IClassFactory> FailingFactory() {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(GetClassObjectFromTable(kTable, 1, kFailing, IID_IClassFactory, factory.OutVoid()),
            S_OK);
  return factory;
}

HRESULT FailOnce(IClassFactory* factory, std::string reason) {
  t_reason = std::move(reason);
  ComPtr<IUnknown> object;
  return factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid());
}

TEST(ClassFactory, ReasonComesThroughItsOwnInterfaceAndOutlivesTheNextFailure) {
  ComPtr<IClassFactory> factory = FailingFactory();
  ComPtr<IUnknown> other;
  EXPECT_EQ(factory->QueryInterface(kComErrorInfo, other.OutVoid()), E_NOINTERFACE);
  EXPECT_FALSE(other);

  ComPtr<ICreationError> reason;
  ASSERT_EQ(factory->QueryInterface(IID_ICreationError, reason.OutVoid()), S_OK);
  uint32_t length = 99;
  EXPECT_EQ(reason->GetReason(nullptr, 0, &length), S_OK);
  EXPECT_EQ(length, 0u) << "nothing has failed yet";

  ASSERT_EQ(FailOnce(factory.Get(), "No camera was found."), E_OUTOFMEMORY);
  const std::string first = CreationErrorOf(factory.Get());
  EXPECT_EQ(first, "No camera was found.");
  // A later, longer reason replaces the factory's, never the copy already handed out.
  ASSERT_EQ(FailOnce(factory.Get(), std::string(300, 'x') + " in use by another program"),
            E_OUTOFMEMORY);
  EXPECT_EQ(first, "No camera was found.");
  EXPECT_EQ(CreationErrorOf(factory.Get()), std::string(300, 'x') + " in use by another program");

  // A buffer too small gets the start of the reason, terminated, and the whole length.
  char small[8];
  ASSERT_EQ(reason->GetReason(small, sizeof small, &length), S_OK);
  EXPECT_STREQ(small, "xxxxxxx");
  EXPECT_EQ(length, 326u);
  EXPECT_EQ(reason->GetReason(small, sizeof small, nullptr), E_POINTER);
  EXPECT_EQ(reason->GetReason(nullptr, 4, &length), E_POINTER);
}

// Threads that fail through one class object while others read its reason: every reason
// read is whole, one of those given.
TEST(ClassFactory, ReasonsReadWhileOtherThreadsFailAreWhole) {
  ComPtr<IClassFactory> factory = FailingFactory();
  const std::vector<std::string> reasons = {"short", std::string(500, 'L') + " long reason"};
  std::vector<std::thread> threads;
  std::vector<std::string> seen[2];
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        FailOnce(factory.Get(), reasons[static_cast<size_t>(t)]);
        seen[t].push_back(CreationErrorOf(factory.Get()));
      }
    });
  for (auto& thread : threads) thread.join();
  for (const auto& list : seen)
    for (const auto& text : list)
      EXPECT_TRUE(text == reasons[0] || text == reasons[1]) << text.substr(0, 40);
}

}  // namespace
}  // namespace tesk::vandrel
