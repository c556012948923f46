// A hosted run's named values as host values in the module namespace.
#ifndef QUILLBOX_HOST_NAMESPACE_VALUES_H_
#define QUILLBOX_HOST_NAMESPACE_VALUES_H_

#include "host/python_host.h"  // before any standard header

#include "host/run_record.h"

namespace quillbox::host {

// Binds in `globals`, under the run's names, every value that `record`
// holds, as a Python user of the run would expect them: str for texts,
// names and paths, int, bool for the flags, None for an absent labels list
// or label, tuples for colours and boxes (xmin, ymin, xmax, ymax,
// label_name), lists for labels_to_draw, names, objs and the box lists.
// `im` is an array of the namespace's `np` (frombuffer of the pixels as
// uint8, reshaped to rows x columns x channels) or None; tree, root, objs,
// obj and an element bbox are objects of the namespace's `ET`, built from
// the annotation as it was read (tags, texts, children). Values the record
// does not hold are left unbound.
// REQUIRES: no host error pending; `np` and `ET` bound in `globals`.
// Throws HostErrorPending when a value cannot be made or bound; the values
// bound before stay.
void publish_run_record(const RunRecord& record, PyObject* globals);

}  // namespace quillbox::host

#endif  // QUILLBOX_HOST_NAMESPACE_VALUES_H_
