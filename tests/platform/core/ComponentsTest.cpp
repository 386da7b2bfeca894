// Persistent objects, components and collections of the platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/PlatformClasses.h"

namespace {

// Log is shared by the test classes, and each test clears it before the steps it checks.
std::vector<std::string> Log;

class TLogged : public TComponent {
    PN_CLASS(TLogged, TComponent)
    explicit TLogged(TComponent* AOwner) : TComponent(AOwner) {}
    void BeforeDestruction() override {
        // The entry is logged after the inherited call. The expected logs show that csDestroying
        // is set by then.
        TComponent::BeforeDestruction();
        Log.push_back("free " + Name() + (InState(TComponentStateFlag::csDestroying) ? " destroying" : ""));
    }
    void Loaded() override {
        // The inherited Loaded clears csLoading, as StateFlagsAndLoaded checks.
        TComponent::Loaded();
        Log.push_back("loaded " + Name());
    }
};

TEST(Components, OwnershipOrderNamesAndDestruction) {
    Log.clear();
    TLogged* Root = Create<TLogged>(nullptr);
    Root->SetName("Form1");
    TLogged* A = Create<TLogged>(Root);
    A->SetName("A");
    TLogged* B = Create<TLogged>(Root);
    B->SetName("B");
    ASSERT_EQ(Root->ComponentCount(), 2);
    EXPECT_EQ(Root->Components(0), A);
    EXPECT_EQ(Root->Components(1), B);
    EXPECT_EQ(B->ComponentIndex(), 1);
    EXPECT_EQ(B->Owner(), Root);
    EXPECT_EQ(Root->FindComponent("B"), B);
    // A name already used by a sibling under the same owner throws, and the old name is kept.
    EXPECT_THROW(B->SetName("A"), EComponentError);
    EXPECT_EQ(B->Name(), "B");

    // Freeing one child removes it from its owner.
    A->Free();
    EXPECT_EQ(Root->ComponentCount(), 1);
    TLogged* C = Create<TLogged>(Root);
    C->SetName("C");
    Log.clear();
    // After A is freed, Root owns B and then C. The log shows the owner first, then its children
    // from last to first: C before B.
    Root->Free();
    EXPECT_EQ(Log, (std::vector<std::string>{"free Form1 destroying", "free C destroying",
                                             "free B destroying"}));
}

TEST(Components, StateFlagsAndLoaded) {
    Log.clear();
    TLogged* Root = Create<TLogged>(nullptr);
    TLogged* Child = Create<TLogged>(Root);
    Child->SetName("X");
    // Designing set on the owner reaches its child.
    Root->SetDesigning(true);
    EXPECT_TRUE(Child->InState(TComponentStateFlag::csDesigning));
    Child->SetState(TComponentStateFlag::csLoading, true);
    Child->Loaded();
    EXPECT_FALSE(Child->InState(TComponentStateFlag::csLoading));
    EXPECT_EQ(Log, std::vector<std::string>{"loaded X"});
    Root->Free();
}

TEST(Components, AnswerIInterfaceWithoutCounting) {
    TComponent* C = Create<TComponent>(nullptr);
    {
        IPtr<IInterface> Ref(C); // no count: the component lives until freed
        EXPECT_TRUE(Supports<IInterface>(Ref));
    }
    EXPECT_STREQ(C->ClassName(), "TComponent");
    C->Free();
}

// A component whose BeforeDestruction raises, before or after its inherited
// part, with a component of its own. Counts its deletions.
int RaisingDeleted = 0;
// The class owns one TLogged named Owned and throws from BeforeDestruction, either before or after
// the inherited part.
class TRaisingOnFree : public TComponent {
    PN_CLASS(TRaisingOnFree, TComponent)
    TRaisingOnFree(TComponent* AOwner, bool ARaiseFirst) : TComponent(AOwner), FRaiseFirst(ARaiseFirst) {
        Create<TLogged>(this)->SetName("Owned");
    }
    // The destructor counts deletions, so the test can see that the component was deleted despite
    // the throw.
    ~TRaisingOnFree() override { ++RaisingDeleted; }
    void BeforeDestruction() override {
        if (!FRaiseFirst)
            TComponent::BeforeDestruction();
        throw Exception("stopping failed");
    }

private:
    bool FRaiseFirst;
};

// A component whose BeforeDestruction raises is deleted all the same, with
// what it owns. Freed by itself, it was left alive and in its owner's list
// while Free raised; freed by its owner, it was dropped from the list and
// never deleted (a leak). Now its exception reaches the caller of Free, or
// the application's handler when its owner's destructor freed it, once it
// is gone; its siblings are freed too.
TEST(Components, OneWhoseBeforeDestructionRaisesIsDeletedAndItsExceptionHandedOn) {
    struct TSink {
        std::vector<std::string> Messages;
        void OnException(TObject*, const std::exception& E) { Messages.push_back(E.what()); }
    };
    for (bool ByOwner : {false, true})
        for (bool RaiseFirst : {false, true}) {
            SCOPED_TRACE(testing::Message() << (ByOwner ? "freed by its owner" : "freed by itself") << ", raising "
                                            << (RaiseFirst ? "before" : "after") << " its inherited part");
            TSink Sink;
            // This handler receives the exception when the owner's Free frees the raising child.
            Application()->OnException = MakeMethod<&TSink::OnException>(&Sink);
            Log.clear();
            RaisingDeleted = 0;
            TLogged* Owner = Create<TLogged>(nullptr);
            Owner->SetName("Owner");
            Create<TLogged>(Owner)->SetName("Sibling");
            TRaisingOnFree* Raising = Create<TRaisingOnFree>(Owner, RaiseFirst);
            if (ByOwner) {
                // The owner is logged first, then Owned (from the raising component, the owner's
                // last child), then Sibling. The exception reaches the handler instead of leaving
                // Free.
                Owner->Free();
                EXPECT_EQ(Sink.Messages, std::vector<std::string>{"stopping failed"});
                EXPECT_EQ(Log, (std::vector<std::string>{"free Owner destroying", "free Owned destroying",
                                                         "free Sibling destroying"}));
            } else {
                try {
                    Raising->Free();
                    ADD_FAILURE() << "Free did not raise";
                } catch (const Exception& E) {
                    EXPECT_EQ(E.Message(), "stopping failed");
                }
                EXPECT_EQ(RaisingDeleted, 1);
                // A count of 1 means only Sibling remains, so the deleted component is no longer
                // in the owner's list.
                EXPECT_EQ(Owner->ComponentCount(), 1) << "it stayed in its owner's list";
                EXPECT_EQ(Log, std::vector<std::string>{"free Owned destroying"});
                // Freed directly, the exception goes to the caller, so the handler gets nothing.
                EXPECT_EQ(Sink.Messages, std::vector<std::string>{});
                Owner->Free();
            }
            // The handler is cleared so that later tests never reach this loop's Sink after it
            // goes out of scope.
            Application()->OnException = nullptr;
            EXPECT_EQ(RaisingDeleted, 1) << "not deleted";
        }
}

class TPlain : public TPersistent {
    PN_CLASS(TPlain, TPersistent)
};

TEST(Persistent, UnsupportedAssignRaises) {
    TPlain* A = Create<TPlain>();
    TPlain* B = Create<TPlain>();
    try {
        A->Assign(B);
        FAIL();
    } catch (const EConvertError& E) {
        // The message names the class of the source and of the destination.
        EXPECT_EQ(E.Message(), "Cannot assign a TPlain to a TPlain");
    }
    EXPECT_THROW(A->Assign(nullptr), EConvertError);
    A->Free();
    B->Free();
}

class TItem : public TCollectionItem {
    PN_CLASS(TItem, TCollectionItem)
    explicit TItem(TCollection* ACollection) : TCollectionItem(ACollection) {}
    void Assign(TPersistent* Source) override {
        if (auto* S = dynamic_cast<TItem*>(Source))
            Value = S->Value;
        else
            TCollectionItem::Assign(Source);
    }
    int Value = 7; // set before the item joins its collection
};

class TLoggedCollection : public TCollection {
    PN_CLASS(TLoggedCollection, TCollection)
    TLoggedCollection() : TCollection(TItem::StaticClass()) {}

protected:
    void Notify(TCollectionItem* Item, TCollectionNotification Action) override {
        // These names are indexed by int(Action), which assumes the notification values are 0, 1
        // and 2 in this order.
        static const char* Names[] = {"added", "extracting", "deleting"};
        Log.push_back(std::string(Names[int(Action)]) + " " +
                      std::to_string(static_cast<TItem*>(Item)->Value));
    }
};

TEST(Collections, ItemsJoinWholeAndLeaveWithNotices) {
    Log.clear();
    TLoggedCollection* Coll = Create<TLoggedCollection>();
    auto* First = static_cast<TItem*>(Coll->Add());
    TItem* Second = Create<TItem>(Coll);
    Second->Value = 8;
    EXPECT_EQ(Coll->Count(), 2);
    EXPECT_EQ(Second->Index(), 1);
    EXPECT_EQ(Second->GetOwner(), Coll);
    // Both items logged "added 7" because Notify runs while an item joins, before Second's Value
    // was set to 8. Freeing First logs "extracting 7".
    First->Free();
    EXPECT_EQ(Second->Index(), 0);
    // Delete logs "deleting 8", and Second drops to index 0 before that.
    Coll->Delete(0);
    EXPECT_EQ(Coll->Count(), 0);
    EXPECT_EQ(Log, (std::vector<std::string>{"added 7", "added 7", "extracting 7", "deleting 8"}));

    TLoggedCollection* Other = Create<TLoggedCollection>();
    static_cast<TItem*>(Other->Add())->Value = 1;
    static_cast<TItem*>(Other->Add())->Value = 2;
    // Coll ends with two items whose values are copied from Other through TItem::Assign.
    Coll->Assign(Other);
    ASSERT_EQ(Coll->Count(), 2);
    EXPECT_EQ(static_cast<TItem*>(Coll->Items(1))->Value, 2);
    Other->Free();
    Coll->Free();
}

// An item whose BeforeDestruction raises before its inherited part ran is
// deleted all the same (see the components' case) and leaves its
// collection, which must not keep it.
TEST(Collections, AnItemWhoseBeforeDestructionRaisesIsDeletedAndLeavesItsCollection) {
    struct TRaisingItem : TItem {
        explicit TRaisingItem(TCollection* ACollection) : TItem(ACollection) {}
        void BeforeDestruction() override { throw Exception("item failed"); }
    };
    Log.clear();
    TLoggedCollection* Coll = Create<TLoggedCollection>();
    Coll->Add();
    TRaisingItem* Raising = Create<TRaisingItem>(Coll);
    EXPECT_THROW(Raising->Free(), Exception);
    // Only the item made by Add remains, and its default value of 7 identifies it.
    ASSERT_EQ(Coll->Count(), 1);
    EXPECT_EQ(static_cast<TItem*>(Coll->Items(0))->Value, 7);
    Coll->Free();
}

TEST(Lists, IndexErrorsAndOwnership) {
    // With true, the list owns its objects, so Delete and Free also free them.
    TObjectList* L = Create<TObjectList>(true);
    L->Add(Create<TPlain>());
    L->Add(Create<TPlain>());
    EXPECT_THROW(L->Get(2), EListError);
    L->Delete(0); // frees the object
    EXPECT_EQ(L->Count(), 1);
    L->Free(); // frees the rest (the leak checker of the address build watches)
    TList* P = Create<TList>();
    int X = 0;
    P->Add(&X);
    EXPECT_EQ(P->IndexOf(&X), 0);
    // Remove returns the index the pointer had.
    EXPECT_EQ(P->Remove(&X), 0);
    EXPECT_EQ(P->Count(), 0);
    P->Free();
}

TEST(Application, HandleExceptionGoesToHandler) {
    struct TSink {
        std::string Last;
        void OnException(TObject*, const std::exception& E) { Last = E.what(); }
    } Sink;
    Application()->OnException = MakeMethod<&TSink::OnException>(&Sink);
    try {
        throw Exception("boom");
    } catch (...) {
        // Called inside the catch, HandleException passes the exception being handled to
        // OnException, which records what() as "boom".
        Application()->HandleException(nullptr);
    }
    Application()->OnException = nullptr;
    EXPECT_EQ(Sink.Last, "boom");
}

} // namespace
