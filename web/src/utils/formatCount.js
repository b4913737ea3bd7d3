// Counts in the operator's messages, with thousands separators: 10,000.
export const formatCount = (n) => n.toLocaleString('en-US')
