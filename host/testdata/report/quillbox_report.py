"""Writes what a host process holds after initialising quillbox as JSON, for
the module's tests: the namespace (each value described with its type), the
failure with its traceback, and the state of sys.stdout."""

import json
import sys
import traceback

# The run's named values.
RUN_NAMES = (
    'in_dir labels_to_draw draw_other_labels export_empty_label_file '
    'jpg_in_dir xml_in_dir label_out_dir margin label_color other_color font '
    'names num total_draw_file i name ext xml_in_file jpg_in_file im '
    'jpg_out_file tree root objs label_bboxes other_bboxes obj label_name '
    'bbox xmin ymin xmax ymax x1 y1 x2 y2').split()


def describe(value):
    """The value as JSON that keeps its type: [type, payload]."""
    ET = sys.modules.get('xml.etree.ElementTree')
    if value is None:
        return None
    if isinstance(value, bool):
        return ['bool', value]
    if isinstance(value, (int, long)):
        return ['int', value]
    if isinstance(value, str):
        return ['str', value]
    if isinstance(value, tuple):
        return ['tuple', [describe(v) for v in value]]
    if isinstance(value, list):
        return ['list', [describe(v) for v in value]]
    if isinstance(value, dict):
        return ['dict', len(value)]
    if isinstance(value, type(sys)):
        return ['module', value.__name__]
    if ET is not None and isinstance(value, ET.Element):
        return ['element', value.tag, value.text, [c.tag for c in value]]
    if ET is not None and isinstance(value, ET.ElementTree):
        return ['tree', value.getroot().tag]
    if type(value).__name__ == 'ndarray':
        return ['array', list(value.shape), str(value.dtype)]
    return ['other', type(value).__name__]


def describe_error(error_type, error, tb):
    if error_type is None:
        return None, []
    facts = {'type': error_type.__name__, 'message': str(error)}
    if isinstance(error, EnvironmentError):
        facts.update(errno=error.errno, strerror=error.strerror,
                     filename=error.filename)
    ET = sys.modules.get('xml.etree.ElementTree')
    if ET is not None and isinstance(error, ET.ParseError):
        facts['et_parse_error'] = True
        facts['position'] = list(error.position)
    return facts, [list(entry[:3]) for entry in traceback.extract_tb(tb)]


def element_identities(ns):
    """Whether tree, root, objs and obj share their elements as ET's own
    parse would have them."""
    facts = {}
    if 'tree' in ns:
        facts['tree_root_is_root'] = ns['tree'].getroot() is ns['root']
        found = ns['root'].findall('object')
        facts['findall_is_objs'] = (
            len(found) == len(ns['objs']) and
            all(a is b for a, b in zip(found, ns['objs'])))
    if 'obj' in ns and 'objs' in ns:
        facts['obj_in_objs'] = any(o is ns['obj'] for o in ns['objs'])
    if 'obj' in ns and 'bbox' in ns and not isinstance(ns['bbox'], tuple):
        facts['bbox_of_obj'] = ns['obj'].find('bndbox') is ns['bbox']
    return facts


def report(path, module, error_info=(None, None, None), warnings=()):
    facts = {'module_found': module is not None}
    if module is not None:
        ns = vars(module)
        facts['namespace'] = sorted(ns)
        facts['values'] = dict((name, describe(ns[name]))
                               for name in RUN_NAMES if name in ns)
        facts['entries'] = dict((name, describe(ns[name]))
                                for name in ns if name not in RUN_NAMES)
        facts['same_objects'] = dict(
            (name, ns.get(name) is sys.modules.get(module_name))
            for name, module_name in (('ET', 'xml.etree.ElementTree'),
                                      ('__builtins__', '__builtin__'),
                                      ('cv2', 'cv2'), ('np', 'numpy'),
                                      ('os', 'os'), ('sys', 'sys'),
                                      ('math', 'math'), ('shutil', 'shutil'))
            if name in ns)
        facts['elements'] = element_identities(ns)
        facts['in_sys_modules'] = sys.modules.get('quillbox') is module
        if 'im' in ns and ns['im'] is not None:
            im = ns['im']
            facts['im_pixels'] = dict(
                ('%d,%d' % (y, x), im[y, x])
                for y in (0, im.shape[0] // 2) for x in (0, im.shape[1] // 2))
    facts['error'], facts['traceback'] = describe_error(*error_info)
    facts['warnings'] = [[w.category.__name__, str(w.message)]
                         for w in warnings]
    facts['softspace'] = (getattr(sys.stdout, 'softspace', None)
                          if hasattr(sys, 'stdout') else 'lost')
    with open(path, 'w') as f:
        json.dump(facts, f)
