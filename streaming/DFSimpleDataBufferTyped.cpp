#include "streaming/DFSimpleDataBufferTyped.h"

#include <cstring>

// ---- TDFBlockBuffer ----

namespace {
// Applies Op to the first min(size, Right's size) bytes, Right read only.
template <class Op> void ApplyBytes(TDFBlockBuffer* Self, IDFBlockBuffer* Right, Op AOp) {
    Cardinal N = std::min(Self->GetSize(), Right->GetSize());
    if (N == 0)
        return;
    const std::uint8_t* Src = Right->Read();
    std::uint8_t* Dst = Self->Modify();
    for (Cardinal I = 0; I < N; ++I)
        Dst[I] = AOp(Dst[I], Src[I]);
}
} // namespace

void TDFBlockBuffer::Add(const IPtr<IDFBlockBuffer>& Right) {
    ApplyBytes(this, Right.Get(), [](unsigned D, unsigned S) { return std::uint8_t(std::min(255u, D + S)); });
}

void TDFBlockBuffer::Subtract(const IPtr<IDFBlockBuffer>& Right) {
    ApplyBytes(this, Right.Get(), [](unsigned D, unsigned S) { return std::uint8_t(D > S ? D - S : 0); });
}

void TDFBlockBuffer::Multiply(const IPtr<IDFBlockBuffer>& Right) {
    ApplyBytes(this, Right.Get(), [](unsigned D, unsigned S) { return std::uint8_t(std::min(255u, D * S)); });
}

void TDFBlockBuffer::Divide(const IPtr<IDFBlockBuffer>& Right) {
    ApplyBytes(this, Right.Get(), [](unsigned D, unsigned S) {
        if (S == 0)
            throw EDivByZero(SDivByZero);
        return std::uint8_t(D / S);
    });
}

void TDFBlockBuffer::SetValue(std::uint8_t AValue) {
    if (Cardinal N = GetSize())
        std::memset(Write(), AValue, N);
}

void TDFBlockBuffer::Zero() { SetValue(0); }

// ---- TDFRealBuffer ----

namespace {
template <class T> IPtr<TDFRealBuffer> ConvertExactly(const T* AData, Cardinal ASize) {
    IPtr<TDFRealBuffer> R = TDFRealBuffer::CreateSize(ASize);
    if (ASize > 0) {
        double* Dst = R->Write();
        for (Cardinal I = 0; I < ASize; ++I)
            Dst[I] = static_cast<double>(AData[I]);
    }
    return R;
}
} // namespace

IPtr<TDFRealBuffer> TDFRealBuffer::CreateWordData(const Word* AData, Cardinal ASize) {
    return ConvertExactly(AData, ASize);
}

IPtr<TDFRealBuffer> TDFRealBuffer::CreateCardinalData(const Cardinal* AData, Cardinal ASize) {
    return ConvertExactly(AData, ASize);
}

// ---- TDFRealMatrixBuffer ----

namespace {
Cardinal MatrixBytes(Cardinal ARows, Cardinal ACols) {
    return CheckedByteSize(std::uint64_t(ARows) * ACols, 8);
}
} // namespace

IPtr<TDFRealMatrixBuffer> TDFRealMatrixBuffer::CreateSize(Cardinal ARows, Cardinal ACols) {
    if (ARows > INT32_MAX || ACols > INT32_MAX)
        throw EOutOfMemory(SOutOfMemory);
    Cardinal Bytes = MatrixBytes(ARows, ACols);
    return IPtr<TDFRealMatrixBuffer>(::Create<TDFRealMatrixBuffer>(
        ::Create<TDFSmartMemoryBuffer>(std::uint64_t(Bytes), false), Bytes, Integer(ARows), Integer(ACols)));
}

IPtr<TDFRealMatrixBuffer> TDFRealMatrixBuffer::CreateData(const double* AData, Cardinal ARows, Cardinal ACols) {
    IPtr<TDFRealMatrixBuffer> R = CreateSize(ARows, ACols);
    if (AData && R->FCharSize > 0)
        std::memcpy(R->FDataPtr, AData, R->FCharSize);
    return R;
}

IPtr<TDFRealMatrixBuffer> TDFRealMatrixBuffer::CreateEx(TDFRealMatrixBuffer* Other) {
    return IPtr<TDFRealMatrixBuffer>(::Create<TDFRealMatrixBuffer>(Other, Other->FRows, Other->FCols));
}

IPtr<TDFRealMatrixBuffer> TDFRealMatrixBuffer::CreateCopy(IDFRealMatrixBuffer* Other) {
    return IPtr<TDFRealMatrixBuffer>(
        ::Create<TDFRealMatrixBuffer>(BlockInstanceOf(Other), Other->GetRows(), Other->GetCols()));
}

IPtr<TDFRealMatrixBuffer> TDFRealMatrixBuffer::CreateUniversal(IDFData* Other) {
    if (IPtr<IDFRealMatrixBuffer> Matrix = Supports<IDFRealMatrixBuffer>(Other))
        return CreateCopy(Matrix.Get());
    IPtr<IDFDataBuffer> Data = Supports<IDFDataBuffer>(Other);
    if (!Data)
        throw EIntfCastError(SIntfCastError);
    TDFGenericBuffer* Instance = BlockInstanceOf(Other);
    return IPtr<TDFRealMatrixBuffer>(
        ::Create<TDFRealMatrixBuffer>(Instance, 1, Integer(Instance->CharSize() / 8)));
}

bool TDFRealMatrixBuffer::GetInterface(const TGUID& IID, void** Obj) {
    return GetInterfaceOf<IDFRealBufferArray, IDFRealMatrixBuffer>(this, IID, Obj) ||
           TDFMemoryBuffer::GetInterface(IID, Obj);
}

TDFBasicBuffer* TDFRealMatrixBuffer::MakeCopy() { return ::Create<TDFRealMatrixBuffer>(this, FRows, FCols); }

bool TDFRealMatrixBuffer::IsEqual(const IPtr<IDFDataBuffer>& Other) {
    if (!Other || !dynamic_cast<TDFRealMatrixBuffer*>(Other->GetInstance()))
        return false;
    return TDFMemoryBuffer::IsEqual(Other);
}

Integer TDFRealMatrixBuffer::RowsHeld() {
    if (FCols <= 0)
        return 0;
    return std::min<Integer>(FRows, Integer(GetSize() / Cardinal(FCols)));
}

void TDFRealMatrixBuffer::CheckRow(Integer Row) {
    if (Row < 0 || Row >= RowsHeld())
        RaiseRangeError(SRowOutOfRange, static_cast<Cardinal>(Row));
}

void TDFRealMatrixBuffer::CheckElement(Integer Row, Integer Col) {
    if (Col < 0 || Col >= FCols)
        RaiseRangeError(SColumnOutOfRange, static_cast<Cardinal>(Col));
    CheckRow(Row);
}

double TDFRealMatrixBuffer::GetElement(Integer Row, Integer Col) {
    CheckElement(Row, Col);
    return Read()[std::size_t(Row) * FCols + Col];
}

void TDFRealMatrixBuffer::SetElement(Integer Row, Integer Col, double Value) {
    MakeUnique(true);
    CheckElement(Row, Col);
    Read()[std::size_t(Row) * FCols + Col] = Value;
}

IPtr<IDFRealBuffer> TDFRealMatrixBuffer::GetRow(Integer Index) {
    CheckRow(Index);
    return TDFRealBuffer::CreateData(Read() + std::size_t(Index) * FCols, Cardinal(FCols));
}

void TDFRealMatrixBuffer::SetRow(Integer Index, const IPtr<IDFRealBuffer>& Buffer) {
    CheckRow(Index);
    Cardinal M = std::min(Cardinal(FCols), Buffer->GetSize());
    const double* Src = Buffer->Read();
    double* Dst = Modify() + std::size_t(Index) * FCols;
    if (M > 0)
        std::memmove(Dst, Src, std::size_t(M) * 8);
}

void TDFRealMatrixBuffer::AssignArray(const IPtr<IDFRealBufferArray>& Source) {
    Integer Rows = Source->GetCount();
    Resize(Cardinal(Rows), Cardinal(Source->GetBufferSize()), false);
    for (Integer I = 0; I < Rows; ++I)
        SetRow(I, Source->GetBuffer(I));
}

void TDFRealMatrixBuffer::Resize(Cardinal Rows, Cardinal Cols, bool PreserveData) {
    if (Rows > INT32_MAX || Cols > INT32_MAX)
        throw EOutOfMemory(SOutOfMemory);
    if (Rows == 0 || Cols == 0) {
        FCharSize = 0;
        FCols = Integer(Cols);
        FRows = Integer(Rows);
        UpdateDataPointer();
        return;
    }
    if (Integer(Rows) == FRows && Integer(Cols) == FCols)
        return;
    MatrixBytes(Rows, Cols); // refuses oversized shapes before anything changes
    FCols = Integer(Cols);
    FRows = Integer(Rows);
    ResizeElements(Rows * Cols, PreserveData);
}
