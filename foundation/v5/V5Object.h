#pragma once

// Root of the base library: the fixed virtual interface of its value and stream classes (copying,
// archiving, streaming, exception routing and requests).

#include <concepts>
#include <exception>
#include <functional>
#include <memory>

namespace Vorel {

class V5Archive;
class V5Exception;
class V5MemoryStream;
class V5Stream;
class V5String;

class V5Object {
public:
    // Status values passed to a request observer.
    enum RequestStatus { requestBegun = 1, requestDone = 2, requestRefused = 4, requestFailed = 5 };

    virtual ~V5Object() = 0;

    // A new copy of this object, or null for classes that cannot be copied this way.
    virtual std::unique_ptr<V5Object> clone() const;
    virtual void save(V5Archive& archive) const;
    virtual void load(V5Archive& archive);
    virtual void write(V5Stream& stream) const;
    virtual void read(V5Stream& stream);

    // Handlers for exceptions that leave a function run through invoke(). The defaults end the process.
    virtual void onV5Exception(V5Exception& e);
    virtual void onV5Object(V5Object& o);
    virtual void onStdException(std::exception& e);
    virtual void onUnknownException();

    // Runs one member function of this object and routes whatever it throws to the handlers above.
    // True when nothing was thrown.
    template <class T>
    requires std::derived_from<T, V5Object>
    bool invoke(void (T::*fn)()) {
        T* self = static_cast<T*>(this);
        return invokeGuarded([self, fn] { (self->*fn)(); });
    }

    virtual bool handleRequest(V5Object* argument, V5MemoryStream& reply);
    virtual void request(int id, V5Object* argument, V5Object* observer);
    // Observers of request() override this; the default ignores the notification.
    virtual void notifyRequest(V5Object* argument, int id, int status, V5MemoryStream& reply);

    virtual int hashCode() const;
    virtual V5String toString() const;

protected:
    V5Object() = default;
    V5Object(const V5Object&) = default;
    V5Object& operator=(const V5Object&) = default;

    bool invokeGuarded(const std::function<void()>& fn);
    void serveRequest(int id, V5Object* argument, V5Object* observer, V5MemoryStream& reply);
};

} // namespace Vorel
