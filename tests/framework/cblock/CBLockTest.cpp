// The component lock: the setter table (unchanged values, clamping, unsigned
// compares, NaN never stored), getters, copies sharing one lock and the paired lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "framework/CBComponentLock.h"
#include "tests/support/ThreadTestSupport.h"

namespace {

// One fresh pair of counters per case records how many times the lock's notify and the update
// routine ran.
struct TCounters {
    int Updates = 0;
    int Notifies = 0;
    void Update() { ++Updates; }
    void Notify() { ++Notifies; }
};

// Run keeps its own field inside its closure, so each row starts from that row's initial value.
struct TSetterCase {
    const char* What;
    std::function<bool(ICBLock&, TCBPropUpdateFunc)> Run; // runs the setter on its own field
    std::function<bool()> StoredOk;                        // checks the field afterwards
    bool Result;
    bool Notified; // update routine and notify ran (the sync type runs only the update)
    bool UpdateRan;
};

// The field lives in a shared_ptr captured by both lambdas, so Run and StoredOk still see the same
// field after the row is copied into the vector. UpdateRan equals AResult and Notified equals
// AResult && ANotified, so an unchanged value runs neither callback.
template <class T>
TSetterCase Row(const char* AWhat, T AInitial, std::function<bool(ICBLock&, T&, TCBPropUpdateFunc)> ACall,
                T AExpected, bool AResult, bool ANotified = true) {
    auto Field = std::make_shared<T>(AInitial);
    return {AWhat, [=](ICBLock& L, TCBPropUpdateFunc U) { return ACall(L, *Field, U); },
            [=] {
                // NaN never equals itself, so a NaN expectation is checked with isnan. The if
                // constexpr keeps isnan out of instantiations for strings and other non-floating
                // types.
                if constexpr (std::is_floating_point_v<T>)
                    if (std::isnan(AExpected))
                        return static_cast<bool>(std::isnan(*Field));
                return *Field == AExpected;
            },
            AResult, AResult && ANotified, AResult};
}

const double NaN = std::numeric_limits<double>::quiet_NaN();
const float NaNf = std::numeric_limits<float>::quiet_NaN();

// A setter returns true only when the stored value changes, and any clamping is done before that
// compare. SetterMin from 3 with -5 and minimum 0 stores 0 and returns true, while from 0 with -7
// it clamps to 0 and returns false. When the minimum (10) is above the maximum (5), both 1 and 99
// end as 5. Word and Cardinal compare unsigned, so 65535 passes minimum 1.
TEST(CBLock, SetterTable) {
    using U = TCBPropUpdateFunc;
    const std::vector<TSetterCase> Cases = {
        Row<Integer>("unchanged value", 7, [](ICBLock& L, Integer& F, U u) { return L.Setter(F, 7, u); }, 7, false),
        Row<Integer>("changed value", 7, [](ICBLock& L, Integer& F, U u) { return L.Setter(F, 8, u); }, 8, true),
        Row<Integer>("min clamps -5 to 0", 3, [](ICBLock& L, Integer& F, U u) { return L.SetterMin(F, -5, 0, u); }, 0, true),
        Row<Integer>("clamped value equal to stored", 0,
                     [](ICBLock& L, Integer& F, U u) { return L.SetterMin(F, -7, 0, u); }, 0, false),
        Row<Integer>("max clamps", 0, [](ICBLock& L, Integer& F, U u) { return L.SetterMax(F, 50, 10, u); }, 10, true),
        Row<Integer>("min above max: max wins", 0,
                     [](ICBLock& L, Integer& F, U u) { return L.SetterMinMax(F, 1, 10, 5, u); }, 5, true),
        Row<Integer>("min above max, high input", 0,
                     [](ICBLock& L, Integer& F, U u) { return L.SetterMinMax(F, 99, 10, 5, u); }, 5, true),
        Row<Word>("word compares unsigned", 1, [](ICBLock& L, Word& F, U u) { return L.SetterMin(F, 65535, 1, u); }, 65535, true),
        Row<Word>("word range 1..32", 5, [](ICBLock& L, Word& F, U u) { return L.SetterMinMax(F, 0, 1, 32, u); }, 1, true),
        Row<Cardinal>("cardinal compares unsigned", 1,
                      [](ICBLock& L, Cardinal& F, U u) { return L.SetterMax(F, 0xFFFFFFFFu, 0x7FFFFFFFu, u); },
                      0x7FFFFFFFu, true),
        Row<Byte>("byte max", 0, [](ICBLock& L, Byte& F, U u) { return L.SetterMax(F, 200, 100, u); }, 100, true),
        Row<Int64>("int64 compares 64 bit", 0,
                   [](ICBLock& L, Int64& F, U u) { return L.SetterMin(F, Int64(1) << 40, Int64(1) << 33, u); },
                   Int64(1) << 40, true),
        Row<Real>("real NaN onto a number changes nothing", 2.0,
                  [](ICBLock& L, Real& F, U u) { return L.Setter(F, NaN, u); }, 2.0, false),
        Row<Real>("real NaN field changes", NaN, [](ICBLock& L, Real& F, U u) { return L.Setter(F, 1.5, u); }, 1.5, true),
        Row<Real>("real NaN onto NaN is unchanged", NaN, [](ICBLock& L, Real& F, U u) { return L.Setter(F, NaN, u); }, NaN, false),
        Row<Real>("real min turns NaN into the minimum", 5.0,
                  [](ICBLock& L, Real& F, U u) { return L.SetterMin(F, NaN, -1.0, u); }, -1.0, true),
        Row<Real>("real max lets NaN pass, which changes nothing", 5.0,
                  [](ICBLock& L, Real& F, U u) { return L.SetterMax(F, NaN, 9.0, u); }, 5.0, false),
        Row<Real>("real min-max: NaN becomes the minimum", 5.0,
                  [](ICBLock& L, Real& F, U u) { return L.SetterMinMax(F, NaN, 1.0, 9.0, u); }, 1.0, true),
        Row<Single>("single exact compare", 0.1f, [](ICBLock& L, Single& F, U u) { return L.Setter(F, 0.1f, u); }, 0.1f, false),
        Row<Single>("single NaN onto a number changes nothing", 0.5f,
                    [](ICBLock& L, Single& F, U u) { return L.Setter(F, NaNf, u); }, 0.5f, false),
        Row<Single>("single NaN field changes", NaNf, [](ICBLock& L, Single& F, U u) { return L.Setter(F, 0.5f, u); },
                    0.5f, true),
        Row<Single>("single NaN min", NaNf, [](ICBLock& L, Single& F, U u) { return L.SetterMin(F, NaNf, 2.0f, u); }, 2.0f, true),
        Row<TDateTime>("date NaN onto a date changes nothing", TDateTime(3.0),
                       [](ICBLock& L, TDateTime& F, U u) { return L.Setter(F, TDateTime(NaN), u); }, TDateTime(3.0),
                       false),
        Row<TDateTime>("date NaN field changes", TDateTime(NaN),
                       [](ICBLock& L, TDateTime& F, U u) { return L.Setter(F, TDateTime(3.0), u); }, TDateTime(3.0), true),
        Row<std::string>("string compares contents", std::string("abc"),
                         [](ICBLock& L, std::string& F, U u) { return L.Setter(F, std::string("abc"), u); },
                         std::string("abc"), false),
        Row<std::string>("string is case-sensitive", std::string("abc"),
                         [](ICBLock& L, std::string& F, U u) { return L.Setter(F, std::string("ABC"), u); },
                         std::string("ABC"), true),
        Row<AnsiString>("ansi string", AnsiString("a"),
                        [](ICBLock& L, AnsiString& F, U u) { return L.Setter(F, AnsiString("b"), u); }, AnsiString("b"), true),
        Row<Char>("char", u'a', [](ICBLock& L, Char& F, U u) { return L.Setter(F, u'b', u); }, u'b', true),
        Row<Boolean>("boolean", false, [](ICBLock& L, Boolean& F, U u) { return L.Setter(F, true, u); }, true, true),
        Row<TColor>("colour", MakeColor(1), [](ICBLock& L, TColor& F, U u) { return L.Setter(F, MakeColor(2), u); },
                    MakeColor(2), true),
        Row<TGPColor>("graphics colour ignores its flag", TGPColor{1},
                      [](ICBLock& L, TGPColor& F, U u) { return L.Setter(F, TGPColor{2}, u, true); }, TGPColor{2}, true),
        Row<TCursor>("cursor", TCursor{0}, [](ICBLock& L, TCursor& F, U u) { return L.Setter(F, TCursor{-2}, u); },
                     TCursor{-2}, true),
        Row<SmallInt>("small int", 0, [](ICBLock& L, SmallInt& F, U u) { return L.Setter(F, SmallInt(-3), u); }, -3, true),
        Row<TDFClockSource>("clock source", csInternal,
                            [](ICBLock& L, TDFClockSource& F, U u) { return L.Setter(F, csExternal, u); }, csExternal, true),
        Row<TDFSynchronizeType>("synchronize type skips the notify", stNone,
                                [](ICBLock& L, TDFSynchronizeType& F, U u) { return L.Setter(F, stQueue, u); },
                                stQueue, true, false),
    };
    for (const TSetterCase& C : Cases) {
        TCounters Counts;
        // A fresh lock per case, with its notify bound to this case's counters; the update routine
        // is passed with each call.
        IPtr<ICBLock> Lock = TCBLock::New(MakeMethod<&TCounters::Notify>(&Counts));
        bool Result = C.Run(*Lock, MakeMethod<&TCounters::Update>(&Counts));
        EXPECT_EQ(Result, C.Result) << C.What;
        EXPECT_TRUE(C.StoredOk()) << C.What;
        EXPECT_EQ(Counts.Updates, C.UpdateRan ? 1 : 0) << C.What;
        EXPECT_EQ(Counts.Notifies, C.Notified ? 1 : 0) << C.What;
    }
}

// The notify runs while the setter still holds the write lock. The probe records whether the
// current thread owns the lock at that point, and afterwards the owner must be 0, meaning the lock
// was released.
TEST(CBLock, SetterRunsUpdateAndNotifyUnderTheWriteLock) {
    struct TProbe {
        IPtr<ICBLock> Lock;
        int Field = 0;
        bool HeldInNotify = false;
        // The nested set changes 1 to 2 and so calls this notify again. That second nested set
        // finds 2 already stored, returns false and ends the recursion, which is why Field ends as
        // 2.
        void Notify() {
            TPNLock* L = Lock->Instance();
            HeldInNotify = L->OwningThread() == CurrentThreadId();
            Lock->Setter(Field, 2); // the lock is recursive: a nested set works
        }
    } Probe;
    Probe.Lock = TCBLock::New(MakeMethod<&TProbe::Notify>(&Probe));
    EXPECT_TRUE(Probe.Lock->Setter(Probe.Field, 1));
    EXPECT_TRUE(Probe.HeldInNotify);
    EXPECT_EQ(Probe.Field, 2);
    EXPECT_EQ(Probe.Lock->Instance()->OwningThread(), 0u);
    // Dropping the lock here releases it while Probe, its notify target, still exists.
    Probe.Lock.Reset();
}

// The value is stored before the update routine runs, so a throwing update leaves 4 in the field.
// The exception passes out of Setter, yet the write lock is still given up (owner 0).
TEST(CBLock, ExceptionFromUpdateLeavesValueAndReleasesLock) {
    struct TThrower {
        void Update() { throw Exception("update failed"); }
    } Thrower;
    IPtr<ICBLock> Lock = TCBLock::New();
    Integer Field = 0;
    EXPECT_THROW(Lock->Setter(Field, 4, MakeMethod<&TThrower::Update>(&Thrower)), Exception);
    EXPECT_EQ(Field, 4);
    EXPECT_EQ(Lock->Instance()->OwningThread(), 0u);
}

TEST(CBLock, GetterReadsUnderTheReadLock) {
    IPtr<ICBLock> Lock = TCBLock::New();
    Integer Field = 5;
    EXPECT_EQ(Lock->Getter(Field), 5);
    // While another thread holds the lock, a getter waits and then sees the
    // value written under it.
    TTestLatch Held(1);
    std::atomic<bool> Go{false};
    // The writer holds its section until Go is set, then writes 6 under the lock; the section ends
    // when the lambda returns.
    std::thread Writer([&] {
        IPtr<IPNLockSection> S = Lock->WriteLock();
        Held.CountDown();
        WaitUntil([&] { return Go.load(); });
        Field = 6;
    });
    ASSERT_TRUE(Held.Wait());
    Go = true;
    // Whether the getter arrives before or after the write, it can read only once the writer's
    // section is released, and by then Field is 6.
    EXPECT_EQ(Lock->Getter(Field), 6);
    Writer.join();
}

// NewCopy shares the first lock's TPNLock but keeps its own notify. Copy's set notifies only B and
// First's set notifies only A, and both take the same exclusive lock.
TEST(CBLock, CopiesShareOneLockWithTheirOwnNotify) {
    TCounters A, B;
    IPtr<ICBLock> First = TCBLock::New(MakeMethod<&TCounters::Notify>(&A));
    IPtr<ICBLock> Copy = TCBLock::NewCopy(First, MakeMethod<&TCounters::Notify>(&B));
    EXPECT_EQ(First->Instance(), Copy->Instance());
    Integer X = 0;
    Copy->Setter(X, 1);
    First->Setter(X, 2);
    EXPECT_EQ(A.Notifies, 1);
    EXPECT_EQ(B.Notifies, 1);
    IPtr<IPNLockSection> S = First->WriteLock();
    bool OtherGot = true;
    std::thread T([&] {
        // This thread holds First's write lock through S, and Copy's instance is that same lock,
        // so the try fails.
        OtherGot = Copy->Instance()->TryLock(1);
    });
    T.join();
    EXPECT_FALSE(OtherGot); // they exclude each other
}

// The pair reports the first lock as its instance. A write lock on the pair takes one level on
// each lock. UnlockAll gives both up fully, and when it ends both are taken back at a count of 1.
// The setter through the pair leaves both locks free.
TEST(CBLock, PairedLockTakesFirstThenSecondAndReleasesInReverse) {
    IPtr<ICBLock> First = TCBLock::New();
    IPtr<ICBLock> Second = TCBLock::New();
    IPtr<ICBLock> Pair(Create<TCBPairedLock>(First, Second));
    EXPECT_EQ(Pair->Instance(), First->Instance());
    {
        IPtr<IPNLockSection> S = Pair->WriteLock();
        EXPECT_EQ(First->Instance()->CountLocks(), 1);
        EXPECT_EQ(Second->Instance()->CountLocks(), 1);
        // Unlock-all gives both up and takes both back.
        {
            IPtr<IPNLockSection> U = Pair->UnlockAll();
            EXPECT_EQ(First->Instance()->OwningThread(), 0u);
            EXPECT_EQ(Second->Instance()->OwningThread(), 0u);
        }
        EXPECT_EQ(First->Instance()->CountLocks(), 1);
        EXPECT_EQ(Second->Instance()->CountLocks(), 1);
    }
    EXPECT_EQ(First->Instance()->OwningThread(), 0u);
    EXPECT_EQ(Second->Instance()->OwningThread(), 0u);
    Integer X = 0;
    EXPECT_TRUE(Pair->Setter(X, 3));
    EXPECT_EQ(First->Instance()->OwningThread(), 0u);
}

TEST(CBLock, PairedUnlockAllTakesTheFirstLockBackBeforeTheSecond) {
    // Another thread takes the pair's locks in their order while this one's
    // unlock-all section ends. Were the second lock re-taken first, this
    // thread would hold it while waiting for the first, and the other thread,
    // holding the first, could never get the second.
    IPtr<ICBLock> First = TCBLock::New();
    IPtr<ICBLock> Second = TCBLock::New();
    IPtr<ICBLock> Pair(Create<TCBPairedLock>(First, Second));
    // Both locks are taken through the pair and then given up by UnlockAll, so ending U must take
    // both back in order.
    IPtr<IPNLockSection> S = Pair->WriteLock();
    IPtr<IPNLockSection> U = Pair->UnlockAll();
    TTestLatch FirstHeld(1);
    std::atomic<bool> Releasing{false};
    bool GotSecond = false;
    std::thread Other([&] {
        IPtr<IPNLockSection> F = First->WriteLock();
        FirstHeld.CountDown();
        WaitUntil([&] { return Releasing.load(); });
        // The sleep lets the main thread's U.Reset start waiting for the first lock before this
        // thread tries the second.
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let the release start
        TPNLock* L = Second->Instance();
        // This succeeds only if the main thread is not sitting on the second lock while it waits
        // for the first.
        GotSecond = L->TryLock(2000);
        if (GotSecond)
            L->Unlock(CurrentThreadId(), true);
    });
    ASSERT_TRUE(FirstHeld.Wait());
    Releasing = true;
    U.Reset(); // waits for the first lock, holding neither
    Other.join();
    EXPECT_TRUE(GotSecond);
    // Once Other releases the first lock at the end of its lambda, the main thread takes both
    // back, each at a count of 1 again, since S still holds them.
    EXPECT_EQ(First->Instance()->CountLocks(), 1);
    EXPECT_EQ(Second->Instance()->CountLocks(), 1);
}

} // namespace
