// The copy-on-write contract, once, over every buffer class: copies share
// the container, Read never detaches, Write detaches without data, Modify
// with it, a single owner writes in place.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "audio/SNSimpleAudioBuffer.h"
#include "streaming/DFSimpleDataBufferTyped.h"

namespace {

// Each buffer class: a buffer of at least 64 data bytes and its typed
// Write/Modify (as byte pointers).
template <class T> struct TBufferTraits;

// Shared accessors for the element-typed buffers. Make passes 64 divided by C::E to CreateSize,
// and the typed pointers are reinterpreted as bytes so that one suite can compare every class.
template <class C> struct TLinearTraits {
    static IPtr<C> Make() { return C::CreateSize(64 / C::E); }
    static std::uint8_t* Write(C* B) { return reinterpret_cast<std::uint8_t*>(B->Write()); }
    static std::uint8_t* Modify(C* B) { return reinterpret_cast<std::uint8_t*>(B->Modify()); }
    static const std::uint8_t* Read(C* B) { return reinterpret_cast<const std::uint8_t*>(B->Read()); }
};
// The memory buffer already has byte accessors, so no cast is needed.
template <> struct TBufferTraits<TDFMemoryBuffer> {
    static IPtr<TDFMemoryBuffer> Make() { return TDFMemoryBuffer::CreateSize(64); }
    static std::uint8_t* Write(TDFMemoryBuffer* B) { return B->ByteWrite(); }
    static std::uint8_t* Modify(TDFMemoryBuffer* B) { return B->ByteModify(); }
    static const std::uint8_t* Read(TDFMemoryBuffer* B) { return B->ByteRead(); }
};
template <> struct TBufferTraits<TDFBlockBuffer> : TLinearTraits<TDFBlockBuffer> {};
template <> struct TBufferTraits<TDFRealBuffer> : TLinearTraits<TDFRealBuffer> {};
template <> struct TBufferTraits<TDFIntegerBuffer> : TLinearTraits<TDFIntegerBuffer> {};
template <> struct TBufferTraits<TDFComplexBuffer> : TLinearTraits<TDFComplexBuffer> {};
template <> struct TBufferTraits<TDFRealMatrixBuffer> {
    static IPtr<TDFRealMatrixBuffer> Make() { return TDFRealMatrixBuffer::CreateSize(2, 4); }
    static std::uint8_t* Write(TDFRealMatrixBuffer* B) { return reinterpret_cast<std::uint8_t*>(B->Write()); }
    static std::uint8_t* Modify(TDFRealMatrixBuffer* B) { return reinterpret_cast<std::uint8_t*>(B->Modify()); }
    static const std::uint8_t* Read(TDFRealMatrixBuffer* B) {
        return reinterpret_cast<const std::uint8_t*>(B->Read());
    }
};
template <> struct TBufferTraits<TSNAudioBuffer> {
    static IPtr<TSNAudioBuffer> Make() { return TSNAudioBuffer::CreateSize(8000, 16, 2, 16); }
    static std::uint8_t* Write(TSNAudioBuffer* B) { return B->Write(); }
    static std::uint8_t* Modify(TSNAudioBuffer* B) { return B->Modify(); }
    static const std::uint8_t* Read(TSNAudioBuffer* B) { return B->Read(); }
};

template <class T> class CopyOnWrite : public ::testing::Test {
protected:
    using Traits = TBufferTraits<T>;
    // Fills each byte with its index plus one, wrapping at 256. This makes byte 0 equal 1 and byte
    // 5 equal 6, the values later tests check.
    void SetUp() override {
        A = Traits::Make();
        std::uint8_t* P = Traits::Write(A.Get());
        for (Cardinal I = 0; I < A->GetByteSize(); ++I)
            P[I] = std::uint8_t(I + 1);
    }
    // MakeCopy returns a raw pointer, which is cast back to the tested class and wrapped so that
    // it is released with the test.
    IPtr<T> Copy() { return IPtr<T>(static_cast<T*>(A->MakeCopy())); }
    IPtr<T> A;
};

using BufferClasses = ::testing::Types<TDFMemoryBuffer, TDFBlockBuffer, TDFRealBuffer, TDFIntegerBuffer, TDFComplexBuffer,
                                       TDFRealMatrixBuffer, TSNAudioBuffer>;
TYPED_TEST_SUITE(CopyOnWrite, BufferClasses);

// A copy shares the container. Reading through either buffer leaves the container shared, with two
// owners.
TYPED_TEST(CopyOnWrite, CopiesShareTheContainerAndReadNeverDetaches) {
    IPtr<TypeParam> B = this->Copy();
    EXPECT_EQ(B->DataContainer(), this->A->DataContainer());
    EXPECT_EQ(B->GetByteSize(), this->A->GetByteSize());
    EXPECT_EQ(TBufferTraits<TypeParam>::Read(B.Get()), TBufferTraits<TypeParam>::Read(this->A.Get()));
    EXPECT_EQ(B->ByteRead(), this->A->ByteRead());
    EXPECT_EQ(B->DataContainer(), this->A->DataContainer());
    EXPECT_EQ(this->A->DataContainer()->CountOwners(), 2);
    EXPECT_TRUE(B->IsEqual(this->A->GetDataBufferIntf()));
}

// Modify on a shared copy moves it to a new container holding the same bytes. Writing 0xAA there
// leaves the original's byte 0 at 1, and the original becomes the sole owner.
TYPED_TEST(CopyOnWrite, ModifyDetachesKeepingTheData) {
    IPtr<TypeParam> B = this->Copy();
    std::uint8_t* P = TBufferTraits<TypeParam>::Modify(B.Get());
    EXPECT_NE(B->DataContainer(), this->A->DataContainer());
    EXPECT_EQ(std::memcmp(P, this->A->ByteRead(), this->A->GetByteSize()), 0);
    P[0] = 0xAA;
    EXPECT_EQ(this->A->ByteRead()[0], 1) << "the original keeps its bytes";
    EXPECT_EQ(this->A->DataContainer()->CountOwners(), 1);
}

// Write also detaches, but the new bytes are not guaranteed, so the test fills them all. The
// original's byte 5 remains 6.
TYPED_TEST(CopyOnWrite, WriteDetachesWithoutCopyingAndLeavesTheOriginal) {
    IPtr<TypeParam> B = this->Copy();
    std::uint8_t* P = TBufferTraits<TypeParam>::Write(B.Get());
    EXPECT_NE(B->DataContainer(), this->A->DataContainer());
    std::memset(P, 0x55, B->GetByteSize());
    EXPECT_EQ(this->A->ByteRead()[5], 6);
    EXPECT_EQ(B->GetByteSize(), this->A->GetByteSize());
}

// MakeUnique returns false when the buffer is already the only owner. Modify and Write then keep
// the same container.
TYPED_TEST(CopyOnWrite, ASingleOwnerWritesInPlace) {
    TDFSmartBuffer* Before = this->A->DataContainer();
    EXPECT_FALSE(this->A->MakeUnique(true));
    TBufferTraits<TypeParam>::Modify(this->A.Get());
    TBufferTraits<TypeParam>::Write(this->A.Get());
    EXPECT_EQ(this->A->DataContainer(), Before);
}

// After B gives up ownership, A is the only owner, so Modify writes in place. B still reads the
// shared container, sees 0xCC, and is counted among its two transports.
TYPED_TEST(CopyOnWrite, AfterRemoveOwnerShipTheOwnerWritesInPlaceAndTheOtherSeesIt) {
    IPtr<TypeParam> B = this->Copy();
    B->RemoveOwnerShip();
    EXPECT_FALSE(B->OwnsData());
    std::uint8_t* P = TBufferTraits<TypeParam>::Modify(this->A.Get());
    EXPECT_EQ(this->A->DataContainer(), B->DataContainer());
    P[0] = 0xCC;
    EXPECT_EQ(B->ByteRead()[0], 0xCC);
    EXPECT_EQ(this->A->DataContainer()->CountTransports(), 2);
}

// While shared, both buffers see the same sequence stamp. Detaching gives B a fresh stamp that is
// not available and has buffer number 0.
TYPED_TEST(CopyOnWrite, SequenceStampIsSharedUntilDetached) {
    IPtr<TypeParam> B = this->Copy();
    this->A->GetSequenceStamp()->SetAvailable(true);
    this->A->GetSequenceStamp()->SetBufferNumber(42);
    EXPECT_TRUE(B->GetSequenceStamp()->GetAvailable());
    EXPECT_EQ(B->GetSequenceStamp()->GetBufferNumber(), 42);
    TBufferTraits<TypeParam>::Modify(B.Get());
    EXPECT_FALSE(B->GetSequenceStamp()->GetAvailable());
    EXPECT_EQ(B->GetSequenceStamp()->GetBufferNumber(), 0);
}

// Assigning a buffer to itself keeps its container. Assigning it to another buffer makes both
// share the container with two owners.
TYPED_TEST(CopyOnWrite, AssignSharesAndAssignToSelfChangesNothing) {
    IPtr<TypeParam> B = TBufferTraits<TypeParam>::Make();
    TDFSmartBuffer* Own = this->A->DataContainer();
    this->A->Assign(this->A->GetDataBufferIntf());
    EXPECT_EQ(this->A->DataContainer(), Own);
    B->Assign(this->A->GetDataBufferIntf());
    EXPECT_EQ(B->DataContainer(), Own);
    EXPECT_TRUE(B->IsEqual(this->A->GetDataBufferIntf()));
    EXPECT_EQ(Own->CountOwners(), 2);
}

// The raw file holds exactly the buffer's byte size. B is detached before loading, so after the
// load it equals A but keeps a separate container. Once the file is removed, loading it again
// throws EFOpenError.
TYPED_TEST(CopyOnWrite, RawFileHoldsTheBytesExactly) {
    std::string Name = ::testing::TempDir() + "cow_" + this->A->ClassName() + ".raw";
    this->A->SaveToFile(Name);
    std::ifstream In(Name, std::ios::binary);
    std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    ASSERT_EQ(Bytes.size(), this->A->GetByteSize());
    EXPECT_EQ(std::memcmp(Bytes.data(), this->A->ByteRead(), Bytes.size()), 0);
    IPtr<TypeParam> B = this->Copy();
    TBufferTraits<TypeParam>::Modify(B.Get())[0] = 0x77; // the loaded buffer's own block
    B->LoadFromFile(Name);
    EXPECT_TRUE(B->IsEqual(this->A->GetDataBufferIntf()));
    EXPECT_NE(B->DataContainer(), this->A->DataContainer());
    std::remove(Name.c_str());
    EXPECT_THROW(B->LoadFromFile(Name), EFOpenError);
}

// Releasing A leaves the container with B as its only transport, and B still refers to it.
TYPED_TEST(CopyOnWrite, TheLastReleaseFreesTheContainer) {
    IPtr<TypeParam> B = this->Copy();
    TDFSmartBuffer* Shared = this->A->DataContainer();
    this->A = nullptr;
    EXPECT_EQ(Shared->CountTransports(), 1);
    EXPECT_EQ(B->DataContainer(), Shared);
    // B's release frees the container; AddressSanitizer reports any later use.
}

} // namespace
