/*
 * Implements the byte buffer's arithmetic, the exact real-buffer factories for unsigned arrays,
 * and the row-major real matrix. The matrix keeps its shape in FRows and FCols beside the byte
 * size it covers, and bounds row access by the rows those bytes actually hold (RowsHeld).
 * Factories size a pooled container or share another buffer's block, and reads use Read, while
 * changes first detach through Modify or MakeUnique. The row-wise arithmetic walks another
 * IDFRealBufferArray one row at a time, limited to the rows and columns both sides have.
 */
#include "streaming/DFSimpleDataBufferTyped.h"

#include <cstring>

// ---- TDFBlockBuffer ----

template class TDFTypedBuffer<TDFBlockBuffer, std::uint8_t, IDFBlockBuffer, false>;

TDFBlockBuffer::~TDFBlockBuffer() = default;

namespace {
// Narrows a Cardinal count to the 32-bit length the primitives take.
std::int32_t Len(Cardinal ACount) { return static_cast<std::int32_t>(ACount); }
} // namespace

// Right is read and this buffer is updated in place over the common length; the trailing 0 is the
// primitive's scale factor, also used by Subtract and Multiply.
void TDFBlockBuffer::Add(const IPtr<IDFBlockBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsAdd_8u_ISfs, Right->Read(), Modify(), Len(N), 0);
}

void TDFBlockBuffer::Subtract(const IPtr<IDFBlockBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsSub_8u_ISfs, Right->Read(), Modify(), Len(N), 0);
}

void TDFBlockBuffer::Multiply(const IPtr<IDFBlockBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsMul_8u_ISfs, Right->Read(), Modify(), Len(N), 0);
}

void TDFBlockBuffer::Divide(const IPtr<IDFBlockBuffer>& Right) {
    Cardinal N = CommonSize(Right.Get());
    if (N == 0)
        return;
    // Src is fetched before Modify, and each byte is divided in turn until a zero divisor is met.
    const std::uint8_t* Src = Right->Read();
    std::uint8_t* Dst = Modify();
    for (Cardinal I = 0; I < N; ++I) {
        if (Src[I] == 0)
            throw EDivByZero(SDivByZero);
        // Integer division truncates: 7 / 2 stores 3 and 1 / 2 stores 0.
        Dst[I] = std::uint8_t(Dst[I] / Src[I]);
    }
}

// Write is enough because every byte is overwritten with AValue.
void TDFBlockBuffer::SetValue(std::uint8_t AValue) {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsSet_8u, AValue, Write(), Len(N));
}

void TDFBlockBuffer::Zero() {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsZero_8u, Write(), Len(N));
}

// ---- TDFRealBuffer ----

namespace {
// Converts element by element with static_cast instead of a primitive, and takes Write only when
// there is at least one element to fill.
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

TDFRealMatrixBuffer::~TDFRealMatrixBuffer() = default;

namespace {
// The element count is formed in 64 bits so that rows times columns cannot wrap before
// CheckedByteSize sees it, at 8 bytes per double.
Cardinal MatrixBytes(Cardinal ARows, Cardinal ACols) {
    return CheckedByteSize(std::uint64_t(ARows) * ACols, 8);
}
} // namespace

IPtr<TDFRealMatrixBuffer> TDFRealMatrixBuffer::CreateSize(Cardinal ARows, Cardinal ACols) {
    // Each dimension must fit Integer, because FRows and FCols are stored as Integer.
    if (ARows > INT32_MAX || ACols > INT32_MAX)
        throw EOutOfMemory(SOutOfMemory);
    Cardinal Bytes = MatrixBytes(ARows, ACols);
    // The new pooled container is sized to Bytes, and the matrix records the shape beside it.
    return CreateRef<TDFRealMatrixBuffer>(
        CreatePooledContainer<TDFSmartMemoryBuffer>(Bytes, std::uint64_t(Bytes), false), Bytes, Integer(ARows), Integer(ACols));
}

IPtr<TDFRealMatrixBuffer> TDFRealMatrixBuffer::CreateData(const double* AData, Cardinal ARows, Cardinal ACols) {
    IPtr<TDFRealMatrixBuffer> R = CreateSize(ARows, ACols);
    // A null AData leaves the new block as allocated; otherwise exactly FCharSize bytes, rows
    // times columns doubles, are copied, so AData must hold that many.
    if (AData && R->FCharSize > 0)
        std::memcpy(R->FDataPtr, AData, R->FCharSize);
    return R;
}

IPtr<TDFRealMatrixBuffer> TDFRealMatrixBuffer::CreateValue(double AValue, Cardinal ARows, Cardinal ACols) {
    IPtr<TDFRealMatrixBuffer> R = CreateSize(ARows, ACols);
    R->SetValue(AValue);
    return R;
}

IPtr<TDFRealMatrixBuffer> TDFRealMatrixBuffer::CreateEx(TDFRealMatrixBuffer* Other) {
    // Shares Other's block and takes over its shape.
    return CreateRef<TDFRealMatrixBuffer>(Other, Other->FRows, Other->FCols);
}

IPtr<TDFRealMatrixBuffer> TDFRealMatrixBuffer::CreateCopy(IDFRealMatrixBuffer* Other) {
    return CreateRef<TDFRealMatrixBuffer>(BlockInstanceOf(Other), Other->GetRows(), Other->GetCols());
}

IPtr<TDFRealMatrixBuffer> TDFRealMatrixBuffer::CreateUniversal(IDFData* Other) {
    if (IPtr<IDFRealMatrixBuffer> Matrix = Supports<IDFRealMatrixBuffer>(Other))
        return CreateCopy(Matrix.Get());
    IPtr<IDFDataBuffer> Data = Supports<IDFDataBuffer>(Other);
    if (!Data)
        throw EIntfCastError(SIntfCastError);
    TDFGenericBuffer* Instance = BlockInstanceOf(Other);
    // Any other data buffer becomes one row whose column count is its byte size divided by 8; a
    // 20-byte buffer gives 1 row of 2 columns, and its last 4 bytes fall outside the shape.
    return CreateRef<TDFRealMatrixBuffer>(Instance, 1, Integer(Instance->CharSize() / 8));
}

bool TDFRealMatrixBuffer::GetInterface(const TGUID& IID, void** Obj) {
    // The matrix and array interfaces are tried first; any other IID falls back to
    // TDFMemoryBuffer.
    return GetInterfaceOf<IDFRealBufferArray, IDFRealMatrixBuffer>(this, IID, Obj) ||
           TDFMemoryBuffer::GetInterface(IID, Obj);
}

TDFBasicBuffer* TDFRealMatrixBuffer::MakeCopy() { return ::Create<TDFRealMatrixBuffer>(this, FRows, FCols); }

bool TDFRealMatrixBuffer::IsEqual(const IPtr<IDFDataBuffer>& Other) {
    // A null Other, or one whose instance is not a matrix, compares unequal; matrices are compared
    // by TDFMemoryBuffer::IsEqual.
    if (!Other || !dynamic_cast<TDFRealMatrixBuffer*>(Other->GetInstance()))
        return false;
    return TDFMemoryBuffer::IsEqual(Other);
}

Integer TDFRealMatrixBuffer::RowsHeld() {
    // A zero or negative column count gives 0 rows and avoids a division by zero.
    if (FCols <= 0)
        return 0;
    // FRows 4 and FCols 3 with 10 doubles held give min(4, 10 / 3) = 3 rows.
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
    // Row-major index computed in size_t: element (2, 1) of a 3-column matrix sits at 7.
    return Read()[std::size_t(Row) * FCols + Col];
}

void TDFRealMatrixBuffer::SetElement(Integer Row, Integer Col, double Value) {
    // The block is made unique with its values kept before the check and the write, so the store
    // through Read goes to this buffer's own block.
    MakeUnique(true);
    CheckElement(Row, Col);
    Read()[std::size_t(Row) * FCols + Col] = Value;
}

IPtr<IDFRealBuffer> TDFRealMatrixBuffer::GetRow(Integer Index) {
    CheckRow(Index);
    // Copies FCols doubles starting at the row into a new real buffer.
    return TDFRealBuffer::CreateData(Read() + std::size_t(Index) * FCols, Cardinal(FCols));
}

void TDFRealMatrixBuffer::SetRow(Integer Index, const IPtr<IDFRealBuffer>& Buffer) {
    CheckRow(Index);
    // A shorter Buffer leaves the rest of the row as it was; a longer one is cut to FCols.
    Cardinal M = std::min(Cardinal(FCols), Buffer->GetSize());
    const double* Src = Buffer->Read();
    double* Dst = Modify() + std::size_t(Index) * FCols;
    if (M > 0)
        CallPrimitive(Primitives.ippsCopy_64f, Src, Dst, Len(M));
}

void TDFRealMatrixBuffer::AssignArray(const IPtr<IDFRealBufferArray>& Source) {
    Integer Rows = Source->GetCount();
    // The shape is taken from the source's count and GetBufferSize before any row is copied;
    // Resize returns at once when that shape already matches.
    Resize(Cardinal(Rows), Cardinal(Source->GetBufferSize()), false);
    for (Integer I = 0; I < Rows; ++I)
        SetRow(I, Source->GetBuffer(I));
}

void TDFRealMatrixBuffer::Resize(Cardinal Rows, Cardinal Cols, bool PreserveData) {
    if (Rows > INT32_MAX || Cols > INT32_MAX)
        throw EOutOfMemory(SOutOfMemory);
    // An empty shape only records the dimensions and a zero byte size; the container is not
    // resized here.
    if (Rows == 0 || Cols == 0) {
        FCharSize = 0;
        FCols = Integer(Cols);
        FRows = Integer(Rows);
        UpdateDataPointer();
        return;
    }
    // A matching shape returns without touching the data, whatever PreserveData says.
    if (Integer(Rows) == FRows && Integer(Cols) == FCols)
        return;
    MatrixBytes(Rows, Cols); // refuses oversized shapes before anything changes
    FCols = Integer(Cols);
    FRows = Integer(Rows);
    // Rows * Cols has already passed MatrixBytes above.
    ResizeElements(Rows * Cols, PreserveData);
}

// ---- Row-wise arithmetic and values ----

template <class Slot>
void TDFRealMatrixBuffer::RowWise(const IPtr<IDFRealBufferArray>& Right, Slot ASlot, bool ARepair) {
    // Only the rows both sides hold are touched: the smaller of Right's count and RowsHeld.
    const Integer Rows = std::min(Right->GetCount(), RowsHeld());
    if (Rows <= 0)
        return;
    double* P = Modify();
    // P advances by one row of FCols doubles per step.
    for (Integer I = 0; I < Rows; ++I, P += FCols) {
        IPtr<IDFRealBuffer> Row = Right->GetBuffer(I);
        // Each row uses the smaller of FCols and that right row's length, so rows of different
        // lengths are handled one by one.
        const Cardinal M = std::min(Cardinal(FCols), Row->GetSize());
        if (M == 0)
            continue;
        // Only Divide asks for the repair, which rereads the same right row as the divisors.
        if (CallPrimitive(ASlot, Row->Read(), P, Len(M)) == WarningDivideByZero && ARepair)
            RepairRealDivision(Row->Read(), P, M);
    }
}

void TDFRealMatrixBuffer::Add(const IPtr<IDFRealBufferArray>& Right) { RowWise(Right, Primitives.ippsAdd_64f_I, false); }
void TDFRealMatrixBuffer::Subtract(const IPtr<IDFRealBufferArray>& Right) {
    RowWise(Right, Primitives.ippsSub_64f_I, false);
}
void TDFRealMatrixBuffer::Multiply(const IPtr<IDFRealBufferArray>& Right) {
    RowWise(Right, Primitives.ippsMul_64f_I, false);
}
void TDFRealMatrixBuffer::Divide(const IPtr<IDFRealBufferArray>& Right) { RowWise(Right, Primitives.ippsDiv_64f_I, true); }

// ApplyRealValue works on GetSize, which is FCharSize / 8 elements, so every held double is
// covered whatever the shape.
void TDFRealMatrixBuffer::SetValue(double Value) { ApplyRealValue(this, TDFValueOp::Set, Value); }
void TDFRealMatrixBuffer::AddValue(double Value) { ApplyRealValue(this, TDFValueOp::Add, Value); }
void TDFRealMatrixBuffer::SubtractValue(double Value) { ApplyRealValue(this, TDFValueOp::Subtract, Value); }
void TDFRealMatrixBuffer::MultiplyValue(double Value) { ApplyRealValue(this, TDFValueOp::Multiply, Value); }
void TDFRealMatrixBuffer::DivideValue(double Value) { ApplyRealValue(this, TDFValueOp::Divide, Value); }
void TDFRealMatrixBuffer::Zero() { ApplyRealValue(this, TDFValueOp::Zero, 0.0); }
