"""quillbox.iter_mark(): the entries of mark(), each as it is committed,
and what ends the run raised after the entries before it."""

import os
import threading

import pytest

import quillbox


def test_iter_mark_yields_the_entries_and_files_of_mark(make_dataset):
    ours, theirs = make_dataset("ours"), make_dataset("theirs")
    for dataset in (ours, theirs):
        dataset.add_many(5, 320, 240)
        dataset.add_picture("lone")
    lines, their_lines = [], []
    entries = list(quillbox.iter_mark(ours.root, ["dog"], jobs=3,
                                      on_line=lines.append))
    result = quillbox.mark(theirs.root, ["dog"], jobs=3,
                           on_line=their_lines.append)
    assert [e._replace(output=None) for e in entries] == \
        [e._replace(output=None) for e in result.entries]
    assert ours.label_bytes() == theirs.label_bytes()
    assert lines == their_lines and len(entries) == 6


def test_an_error_is_raised_after_the_entries_before_it(dataset):
    dataset.add_many(3, 320, 240)
    listing = os.listdir(dataset.jpg_dir)  # the order the pass takes
    dataset.add_annotation_text(listing[1][:-4], "<annotation>")
    entries = quillbox.iter_mark(dataset.root)
    first = next(entries)
    with pytest.raises(quillbox.AnnotationError) as caught:
        next(entries)
    assert first.position == 1
    assert caught.value.entries == [first]
    assert caught.value.position == 2


def test_cancel_stops_the_pass_and_raises_with_the_entries(dataset):
    # One job: the cancel is seen within a picture of the first entry,
    # long before 60 such pictures are marked on one thread; on every
    # thread of a fast machine they could all be before the consumer runs.
    dataset.add_many(60, 1280, 960)
    cancel = threading.Event()
    seen = []
    with pytest.raises(quillbox.Cancelled) as caught:
        for entry in quillbox.iter_mark(dataset.root, jobs=1, cancel=cancel):
            seen.append(entry)
            cancel.set()
    assert seen == caught.value.entries[:len(seen)]
    assert 0 < len(caught.value.entries) < 60
    assert dataset.label_files() == sorted(
        os.path.basename(e.output) for e in caught.value.entries)


def test_closing_the_generator_stops_the_pass_and_leaves_no_temporary_file(
        dataset):
    dataset.add_many(60, 1280, 960)
    entries = quillbox.iter_mark(dataset.root, jobs=2)
    next(entries)
    entries.close()  # returns once the pass has stopped
    files = dataset.label_files()
    assert files and not [f for f in files if f.startswith(".")]
    with pytest.raises(StopIteration):
        next(entries)


def test_a_keyword_mark_does_not_take_is_a_type_error_at_the_call(dataset):
    with pytest.raises(TypeError, match="^iter_mark\\(\\) got an unexpected "
                                        "keyword argument 'colour'$"):
        quillbox.iter_mark(dataset.root, colour="auto")
