document.getElementById("root").textContent = "placeholder page";
