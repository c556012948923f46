"""Stand-in for the numpy host module, for quillbox's tests only.

Just what the quillbox module uses to publish a picture (frombuffer with
dtype uint8, then reshape), plus shape and indexing for tests to look at
it. Never installed.
"""

import struct

uint8 = 'uint8'


class ndarray(object):
    def __init__(self, data, shape, dtype):
        self._data = data
        self.shape = tuple(shape)
        self.dtype = dtype

    @property
    def size(self):
        size = 1
        for n in self.shape:
            size *= n
        return size

    def reshape(self, *shape):
        if len(shape) == 1 and isinstance(shape[0], tuple):
            shape = shape[0]
        reshaped = ndarray(self._data, shape, self.dtype)
        if reshaped.size != self.size:
            raise ValueError('cannot reshape array of size %d into shape %r'
                             % (self.size, shape))
        return reshaped

    def tobytes(self):
        return self._data

    def __getitem__(self, index):
        """a[y, x, c] gives an int, a[y, x] the list of its channels."""
        if not isinstance(index, tuple):
            index = (index,)
        offset = 0
        stride = self.size
        for k, i in enumerate(index):
            stride //= self.shape[k]
            if not 0 <= i < self.shape[k]:
                raise IndexError('index %d is out of bounds' % i)
            offset += i * stride
        values = struct.unpack_from('%dB' % stride, self._data, offset)
        return values[0] if len(index) == len(self.shape) else list(values)


def frombuffer(buffer, dtype=float):
    if dtype != uint8:
        raise TypeError('the stand-in numpy knows only uint8')
    return ndarray(bytes(buffer), (len(buffer),), dtype)
