// The namespace names of XFDF (ISO 19444-1), kept in one place for every
// writer and test of the format.
#pragma once

// The namespace of an XFDF document's elements.
inline constexpr char kXfdfNamespace[] = "http://ns.adobe.com/xfdf/";
// The namespace the transition field list binds to the prefix "xfdf".
inline constexpr char kXfdfTransitionNamespace[] = "http://ns.adobe.com/xfdf-transition/";
