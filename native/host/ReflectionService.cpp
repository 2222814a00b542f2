/*
 * Answers reflection requests by looking up descriptors in the generated pool. Start() puts one
 * Stream on the queue, and each Stream that receives a call asks for its successor before it
 * serves its own. From there a stream alternates between reading a request and writing its answer,
 * driven by OperationDone(), until a read or write fails and it finishes. QueuedStream keeps to
 * one operation at a time and frees the stream at the end.
 */
#include "ReflectionService.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <unordered_set>

namespace QuorvelNS::Host {

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;

// Adds the file and, depth first, every file it depends on that is not in `added` yet.
template <typename FileResponse>
void addFileWithDependencies(const FileDescriptor& file, FileResponse& response,
                             std::unordered_set<std::string>& added) {
    // A file reached twice is sent once. If a imports b and c, and both import d, the order is a,
    // b, d, c.
    if (!added.insert(file.name()).second) {
        return;
    }
    FileDescriptorProto proto;
    file.CopyTo(&proto);
    proto.SerializeToString(response.add_file_descriptor_proto());
    for (int i = 0; i < file.dependency_count(); ++i) {
        addFileWithDependencies(*file.dependency(i), response, added);
    }
}

template <typename Response>
void setError(Response& response, grpc::StatusCode code, const std::string& message) {
    response.mutable_error_response()->set_error_code(code);
    response.mutable_error_response()->set_error_message(message);
}

// A null `file` means the lookup found nothing and becomes a NOT_FOUND answer; the stream itself
// stays open for further requests.
template <typename Response>
void setFile(Response& response, const FileDescriptor* file, const std::string& lookedFor) {
    if (file == nullptr) {
        setError(response, grpc::StatusCode::NOT_FOUND, lookedFor + " not found");
        return;
    }
    std::unordered_set<std::string> added;
    addFileWithDependencies(*file, *response.mutable_file_descriptor_response(), added);
}

}  // namespace

template <typename Generated>
ReflectionService<Generated>::ReflectionService(ReceivingQueue& queue, const CallerCheck& callers,
                                                std::vector<std::string> serviceNames)
    : queue(queue), callers(callers), serviceNames(std::move(serviceNames)) {}

// One reflection stream: answers each request as it is read, one at a time, until the caller
// ends its side.
template <typename Generated>
class ReflectionService<Generated>::Stream final : public QueuedStream {
public:
    explicit Stream(ReflectionService& service) : QueuedStream(service.queue), service(service) {}

    // The stream may already be freed when this returns, if the queue is shutting down, so nothing
    // may touch it afterwards.
    void AskForCall() {
        askForCall([this](grpc::ServerCompletionQueue* arrivals, void* tag) {
            service.service.RequestServerReflectionInfo(&context, &stream, arrivals, arrivals, tag);
        });
    }

private:
    void Received() override {
        // Asked for first, so that another caller can be received while this stream is being
        // checked and served.
        service.askForStream();
        const grpc::Status refusal = service.callers.Check(context, "server reflection");
        // read() and finish() go through begin(), which needs the mutex held. A refused caller
        // gets its status before any request is read.
        std::lock_guard lock(mutex);
        if (refusal.ok()) {
            read();
        } else {
            finish(refusal);
        }
    }

    // The base has cleared its pending mark before this runs, so the next operation can begin from
    // here. `reading` tells which of the two operations was done, a read or a write.
    void OperationDone(bool ok) override {
        // The Finish is done and nothing follows it; the stream now only waits to be freed.
        if (finishing) {
            return;
        }
        if (!ok) {
            finish(grpc::Status::OK);  // the caller ended its side, or the call broke
        } else if (reading) {
            reading = false;
            response = service.answer(request);
            begin([this](void* tag) { stream.Write(response, tag); });
        } else {
            // The answer is written, so `request` can be filled again.
            read();
        }
    }

    void read() {
        // False when begin() refuses, because the call has ended or the queue is shutting down.
        // Then no operation is pending to hold up the freeing.
        reading = begin([this](void* tag) { stream.Read(&request, tag); });
    }

    void finish(const grpc::Status& status) {
        finishing = true;
        // Capturing `status` by reference is enough, since begin() runs the lambda before it
        // returns.
        begin([&](void* tag) { stream.Finish(status, tag); });
    }

    ReflectionService& service;
    grpc::ServerAsyncReaderWriter<Response, Request> stream{&context};
    // Members rather than locals, because gRPC fills the request after read() has returned.
    Request request;
    Response response;
    bool reading = false;
    bool finishing = false;
};

template <typename Generated>
void ReflectionService<Generated>::askForStream() {
    (new Stream(*this))->AskForCall();
}

template <typename Generated>
typename Generated::Response ReflectionService<Generated>::answer(const Request& request) const {
    const DescriptorPool& pool = *DescriptorPool::generated_pool();
    Response response;
    response.set_valid_host(request.host());
    *response.mutable_original_request() = request;
    // Each case fills one kind of response; a lookup that finds nothing is reported as an error
    // inside the answer.
    switch (request.message_request_case()) {
        case Request::kListServices:
            for (const std::string& name : serviceNames) {
                response.mutable_list_services_response()->add_service()->set_name(name);
            }
            break;
        case Request::kFileByFilename:
            setFile(response, pool.FindFileByName(request.file_by_filename()), request.file_by_filename());
            break;
        case Request::kFileContainingSymbol:
            setFile(response, pool.FindFileContainingSymbol(request.file_containing_symbol()),
                    request.file_containing_symbol());
            break;
        case Request::kFileContainingExtension: {
            const auto& wanted = request.file_containing_extension();
            const auto* type = pool.FindMessageTypeByName(wanted.containing_type());
            const auto* extension =
                type != nullptr ? pool.FindExtensionByNumber(type, wanted.extension_number()) : nullptr;
            // setFile() completes the text, giving for example "extension 100 of a.B not found".
            // An unknown type and an unknown number both end up here as null.
            setFile(response, extension != nullptr ? extension->file() : nullptr,
                    "extension " + std::to_string(wanted.extension_number()) + " of " + wanted.containing_type());
            break;
        }
        case Request::kAllExtensionNumbersOfType: {
            const auto* type = pool.FindMessageTypeByName(request.all_extension_numbers_of_type());
            if (type == nullptr) {
                setError(response, grpc::StatusCode::NOT_FOUND, request.all_extension_numbers_of_type() + " not found");
                break;
            }
            std::vector<const google::protobuf::FieldDescriptor*> extensions;
            pool.FindAllExtensions(type, &extensions);
            // A known type without extensions gets an answer with its name and no numbers, not an
            // error.
            auto& numbers = *response.mutable_all_extension_numbers_response();
            numbers.set_base_type_name(type->full_name());
            for (const auto* extension : extensions) {
                numbers.add_extension_number(extension->number());
            }
            break;
        }
        // Also reached when the request has none of its kinds set.
        default: setError(response, grpc::StatusCode::INVALID_ARGUMENT, "unknown reflection request"); break;
    }
    return response;
}

// The member definitions are in this file and the header declares these two instantiations extern,
// so a further protocol version needs a line here as well as there.
template class ReflectionService<ReflectionV1>;
template class ReflectionService<ReflectionV1Alpha>;

}  // namespace QuorvelNS::Host
