// The exception classes of the object model. `Exception` is the base of every
// error the components raise; the derived classes name the platform's own
// failures (conversion, stream shape, resources, casts, lists).
//
// Ownership: exceptions are values, thrown and caught by value/reference.
// Threads: no shared state.
#pragma once

#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string AMessage) : FMessage(std::move(AMessage)) {}
    const std::string& Message() const { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }
    // Name of the exception class, for reports ("Exception", "EConvertError" ...).
    virtual const char* ClassName() const { return "Exception"; }

private:
    std::string FMessage;
};

#define PN_EXCEPTION_CLASS(Name, Base)                                                             \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        using Base::Base;                                                                          \
        const char* ClassName() const override { return #Name; }                                  \
    };

PN_EXCEPTION_CLASS(EConvertError, Exception)    // bad text for a value, failed Assign
PN_EXCEPTION_CLASS(EStreamError, Exception)     // form-description streams
PN_EXCEPTION_CLASS(EReadError, EStreamError)    // malformed form description
PN_EXCEPTION_CLASS(EOutOfResources, Exception)  // the platform refused a resource
PN_EXCEPTION_CLASS(EInvalidCast, Exception)     // `As` on an object of another class
PN_EXCEPTION_CLASS(EListError, Exception)       // list index out of range
PN_EXCEPTION_CLASS(EComponentError, Exception)  // component names and ownership
PN_EXCEPTION_CLASS(EAbstractError, Exception)   // call of an abstract operation
PN_EXCEPTION_CLASS(EPropertyError, Exception)   // unknown or read-only published property

#undef PN_EXCEPTION_CLASS

// printf-style formatting into a std::string, for exception messages.
std::string Format(const char* AFormat, ...) __attribute__((format(printf, 1, 2)));
