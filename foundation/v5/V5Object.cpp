/*
 * Gives the root class its default behaviour: copying yields null, the archive and stream hooks do
 * nothing, and exception handlers end the process. Guarded calls pass from the header's invoke()
 * to invokeGuarded() and end in one of the virtual handlers. Requests go from request() to
 * serveRequest(), which puts handleRequest() between two observer notifications sharing one reply
 * stream.
 */
#include "foundation/v5/V5Object.h"

#include "foundation/v5/V5Exception.h"
#include "foundation/v5/V5MemoryStream.h"
#include "foundation/v5/V5String.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>

namespace Vorel {

namespace {

[[noreturn]] void abortWith(const char* what, const V5String& text) {
    std::fprintf(stderr, "%s: %s\n", what, text.toNarrow().c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace

V5Object::~V5Object() = default;

std::unique_ptr<V5Object> V5Object::clone() const {
    return nullptr;
}
void V5Object::save(V5Archive&) const {}
void V5Object::load(V5Archive&) {}
void V5Object::write(V5Stream&) const {}
void V5Object::read(V5Stream&) {}

void V5Object::onV5Exception(V5Exception& e) {
    abortWith("unhandled V5Exception", e.toString());
}

void V5Object::onV5Object(V5Object& o) {
    abortWith("unhandled V5Object thrown", o.toString());
}

void V5Object::onStdException(std::exception& e) {
    abortWith("unhandled exception", V5String(e.what()));
}

void V5Object::onUnknownException() {
    abortWith("unhandled exception", V5String("of unknown type"));
}

// False is returned only when a handler comes back, which the default ones do not. Clauses are
// tried from the top, so the forced-unwind clause must stay ahead of catch (...), which would
// otherwise take it.
bool V5Object::invokeGuarded(const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (abi::__forced_unwind&) {
        throw; // thread cancellation must finish unwinding
    } catch (V5Exception& e) {
        onV5Exception(e);
    } catch (V5Object& o) {
        onV5Object(o);
    } catch (std::exception& e) {
        onStdException(e);
    } catch (...) {
        onUnknownException();
    }
    return false;
}

bool V5Object::handleRequest(V5Object*, V5MemoryStream&) {
    return true;
}

// The reply ends with this call, so an observer must take what it needs during notifyRequest().
void V5Object::request(int id, V5Object* argument, V5Object* observer) {
    V5MemoryStream reply;
    serveRequest(id, argument, observer, reply);
}

void V5Object::notifyRequest(V5Object*, int, int, V5MemoryStream&) {}

void V5Object::serveRequest(int id, V5Object* argument, V5Object* observer, V5MemoryStream& reply) {
    try {
        if (observer) {
            reply.seek(0);
            observer->notifyRequest(argument, id, requestBegun, reply);
        }
        const bool handled = handleRequest(argument, reply);
        if (observer) {
            reply.seek(0);
            observer->notifyRequest(argument, id, handled ? requestDone : requestRefused, reply);
        }
    } catch (V5Exception& e) {
        // Empties the reply, so the observer finds the serialised exception and no half-written
        // answer. Exceptions not derived from V5Exception go on to the caller.
        reply.init(32, true, 0);
        e.write(reply);
        if (observer) {
            reply.seek(0);
            observer->notifyRequest(argument, id, requestFailed, reply);
        }
    }
}

int V5Object::hashCode() const {
    return 0;
}

V5String V5Object::toString() const {
    return V5String();
}

} // namespace Vorel
