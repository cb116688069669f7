// C++ with exceptions, inline functions in COMDAT groups, virtual calls
// and typeinfo: unwind tables, their relocations and group sections.
#include <stdexcept>

struct Shape
{
  virtual ~Shape() {}
  virtual int area() const = 0;
};

struct Square : Shape
{
  explicit Square(int side) : side_(side) {}
  int area() const override { return side_ * side_; }
  int side_;
};

template<typename T>
inline T checked(T v)
{
  if (v < 0)
    throw std::runtime_error("negative");
  return v;
}

int measure(int side)
{
  try
    {
      Square s(checked(side));
      const Shape& shape = s;
      return shape.area();
    }
  catch (const std::exception&)
    {
      return -1;
    }
}
