// Persistent objects, components and collections of the platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/PlatformClasses.h"

namespace {

std::vector<std::string> Log;

class TLogged : public TComponent {
    PN_CLASS(TLogged, TComponent)
    explicit TLogged(TComponent* AOwner) : TComponent(AOwner) {}
    void BeforeDestruction() override {
        TComponent::BeforeDestruction();
        Log.push_back("free " + Name() + (InState(TComponentStateFlag::csDestroying) ? " destroying" : ""));
    }
    void Loaded() override {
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
    EXPECT_THROW(B->SetName("A"), EComponentError);
    EXPECT_EQ(B->Name(), "B");

    // Freeing one child removes it from its owner.
    A->Free();
    EXPECT_EQ(Root->ComponentCount(), 1);
    TLogged* C = Create<TLogged>(Root);
    C->SetName("C");
    Log.clear();
    Root->Free();
    EXPECT_EQ(Log, (std::vector<std::string>{"free Form1 destroying", "free C destroying",
                                             "free B destroying"}));
}

TEST(Components, StateFlagsAndLoaded) {
    Log.clear();
    TLogged* Root = Create<TLogged>(nullptr);
    TLogged* Child = Create<TLogged>(Root);
    Child->SetName("X");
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
    First->Free();
    EXPECT_EQ(Second->Index(), 0);
    Coll->Delete(0);
    EXPECT_EQ(Coll->Count(), 0);
    EXPECT_EQ(Log, (std::vector<std::string>{"added 7", "added 7", "extracting 7", "deleting 8"}));

    TLoggedCollection* Other = Create<TLoggedCollection>();
    static_cast<TItem*>(Other->Add())->Value = 1;
    static_cast<TItem*>(Other->Add())->Value = 2;
    Coll->Assign(Other);
    ASSERT_EQ(Coll->Count(), 2);
    EXPECT_EQ(static_cast<TItem*>(Coll->Items(1))->Value, 2);
    Other->Free();
    Coll->Free();
}

TEST(Lists, IndexErrorsAndOwnership) {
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
        Application()->HandleException(nullptr);
    }
    Application()->OnException = nullptr;
    EXPECT_EQ(Sink.Last, "boom");
}

} // namespace
